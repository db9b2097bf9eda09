# rpjson decode on the bundled examples and small fixtures: every output
# format with and without --fields, JSON Lines, standard input, error
# responses, untyped rows, and the warnings of a lossy decode.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

# The examples are decoded from copies in the work folder, so that the
# "source" lines name them the same way in every build tree.
file(COPY "${EXAMPLES}/" DESTINATION "${WORK}" FILES_MATCHING PATTERN "*.json*")
configure_file("${DATA}/formats.json" "${WORK}/formats.json" COPYONLY)

# Each example as a table and as JSON, compared with the expected texts.
foreach(example order_stream market_data position_stream)
  if(example STREQUAL "position_stream")
    set(shown "${example}.jsonl")
  else()
    set(shown "${example}.json")
  endif()

  run_tool(table ARGS decode "${shown}")
  expect_rc("${example} table" table 0)
  expect_file("${example} table" "${table_OUT}" "${example}.txt")
  expect_equal("${example} table stderr" "${table_ERR}" "")

  run_tool(json ARGS decode --format json "${shown}")
  expect_rc("${example} json" json 0)
  expect_file("${example} json" "${json_OUT}" "${example}.jsonl")
  expect_equal("${example} json stderr" "${json_ERR}" "")
endforeach()

# Every format, with all fields and with --fields choosing and ordering two
# (expected/formats_FORMAT[_fields].txt). CSV lines end in CR LF.
foreach(format table records json rows csv)
  foreach(variant "" "_fields")
    set(args decode --format ${format} formats.json)
    if(variant)
      list(APPEND args --fields last_price,levels)
    endif()
    run_tool(run ARGS ${args})
    expect_rc("format ${format}${variant}" run 0)
    expect_equal("format ${format}${variant}: stderr" "${run_ERR}" "")
    file(READ "${EXPECTED}/formats_${format}${variant}.txt" expected_text)
    if(EMULATOR)
      string(REPLACE "\r\n" "\n" expected_text "${expected_text}")
    endif()
    expect_equal("format ${format}${variant}" "${run_OUT}" "${expected_text}")
  endforeach()
endforeach()

# --format=json reads the same as --format json; several inputs are decoded
# in order, one object per envelope, each named by its source line.
run_tool(both ARGS decode --format=json order_stream.json position_stream.jsonl)
file(READ "${EXPECTED}/order_stream.jsonl" first)
file(READ "${EXPECTED}/position_stream.jsonl" second)
expect_rc("two inputs" both 0)
expect_equal("two inputs" "${both_OUT}" "${first}${second}")
expect_contains("json head" "${first}"
  "{\"source\":\"order_stream.json:1\",\"functionid\":50010,\"struct\":\"order_stream_local\",\"type\":2,\"user\":\"trader01\",\"timestamp\":\"2024-03-18 09:35:41\",\"count\":4,\"index\":0,\"guid\":\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\",\"error_no\":0,\"error_info\":\"\",\"rows\":[{")
expect_contains("second envelope named by its line" "${second}"
  "{\"source\":\"position_stream.jsonl:2\",")

# The JSON rows are typed: numbers unquoted, strings quoted, doubles rounded
# to 5 decimals (41.276666 -> 41.27667).
expect_contains("typed json" "${first}"
  "{\"batch_no\":1002,\"entrust_date\":20240318,\"entrust_time\":93512,")
expect_contains("rounded double" "${first}" "\"entrust_price\":41.27667,")
expect_contains("string value" "${first}" "\"revoke_cause\":\"cancelled by user\"")

# The market data names arrive in code page 936 and are shown in UTF-8;
# --raw keeps the received bytes.
string(ASCII 230 181 166 229 143 145 233 147 182 232 161 140 utf8_name)
run_tool(market ARGS decode --format rows market_data.json)
expect_contains("name in UTF-8" "${market_OUT}" "\"name\":\"${utf8_name}\"")
run_tool(raw ARGS decode --raw --format rows market_data.json)
expect_rc("raw" raw 0)
expect_lacks("raw keeps the bytes" "${raw_OUT}" "${utf8_name}")
string(ASCII 198 214 183 162 210 248 208 208 gbk_name)
expect_contains("raw name" "${raw_OUT}" "\"name\":\"${gbk_name}\"")

# Standard input, as "-" and with no operand; its name is <stdin>.
run_tool(dash INPUT "${EXAMPLES}/order_stream.json" ARGS decode -)
run_tool(none INPUT "${EXAMPLES}/order_stream.json" ARGS decode)
file(READ "${EXPECTED}/order_stream.txt" table_text)
string(REPLACE "source      order_stream.json:1" "source      <stdin>:1" stdin_text "${table_text}")
expect_rc("stdin" dash 0)
expect_equal("stdin as -" "${dash_OUT}" "${stdin_text}")
expect_equal("stdin by default" "${none_OUT}" "${stdin_text}")

# A field that the schema lacks: named once per input on standard error,
# left out of the rows, the rest decoded; not an error.
run_tool(gap ARGS decode unknown_field.json unknown_field.json)
expect_rc("lacking field" gap 0)
expect_file("lacking field" "${gap_OUT}" "unknown_field.txt")
set(note "rpjson decode: unknown_field.json:1: function id 50001 (stock_capital): fields not in the schema, not decoded: frozen_balance\n")
expect_equal("lacking field named once per input" "${gap_ERR}" "${note}${note}")
run_tool(gap_json ARGS decode --format rows unknown_field.json)
expect_lacks("lacking field absent" "${gap_json_OUT}" "frozen_balance")
expect_contains("lacking field, rest decoded" "${gap_json_OUT}"
  "\"row\":1,\"investunit_id\":1,\"enable_balance_t0\":1520345.67891,\"enable_balance_t1\":1498000.5,\"currency_code\":\"CNY\"}")
run_tool(gap_strict ARGS decode --strict unknown_field.json)
expect_rc("lacking field under --strict" gap_strict 1)

# envelope(<var> <functionid> <fields> <data> [<body extra>]): a response text.
function(envelope var functionid fields data)
  set(head "\"head\":{\"type\":1,\"functionid\":${functionid},\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"}")
  set(${var} "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":${fields},\"data\":${data}}}}" PARENT_SCOPE)
endfunction()

# A JSON Lines input with a field missing from the schema on every line is
# named once, not once per line; the rows of the lines come apart.
envelope(line1 50001 "[\"investunit_id\",\"price\"]" "[[1,2.5]]")
envelope(line2 50001 "[\"investunit_id\",\"price\"]" "[[2,3.5]]")
file(WRITE "${WORK}/gaps.jsonl" "${line1}\n\n${line2}\n")
run_tool(lines ARGS decode --format rows gaps.jsonl)
expect_rc("gaps per input" lines 0)
expect_equal("gaps rows" "${lines_OUT}"
  "{\"source\":\"gaps.jsonl:1\",\"row\":1,\"investunit_id\":1}\n{\"source\":\"gaps.jsonl:3\",\"row\":1,\"investunit_id\":2}\n")
expect_equal("gaps named once" "${lines_ERR}"
  "rpjson decode: gaps.jsonl:1: function id 50001 (stock_capital): fields not in the schema, not decoded: price\n")

# With --log the library writes a daily-log record for a field that the
# schema lacks, one per envelope as GetValue writes it: in every format, the
# tool reads each envelope once, so three envelopes give three records.
# Without --log the tool writes none (it names the field on standard error).
# Other tests may write to the same logs meanwhile: only the records of a
# field name of this test's own are counted.
set(log_probe "tool_decode_log_probe")
envelope(logged 50001 "[\"investunit_id\",\"${log_probe}\"]" "[[1,2],[3,4]]")
file(WRITE "${WORK}/logged.jsonl" "${logged}\n${logged}\n${logged}\n")
set(log_record "functionid:50001,${log_probe}-->empty")
foreach(format table records json rows csv)
  count_log_records(before "${log_record}")
  run_tool(logged ARGS decode --log --format ${format} logged.jsonl)
  count_log_records(after "${log_record}")
  math(EXPR written "${after} - ${before}")
  expect_rc("log records, --format ${format}" logged 0)
  expect_equal("log records, --format ${format}: one per envelope" "${written}" "3")
endforeach()
count_log_records(before "${log_record}")
run_tool(unlogged ARGS decode --format rows logged.jsonl)
count_log_records(after "${log_record}")
expect_rc("no --log" unlogged 0)
expect_equal("no --log: no record" "${after}" "${before}")
expect_contains("no --log: the field is named on standard error" "${unlogged_ERR}"
  "fields not in the schema, not decoded: ${log_probe}")

# What a decode loses, one line per kind of problem per envelope with the
# first row and the count. Under function id 30010, amount is "long",
# match_volume "unsigned_int", levels "int", prod_code "string" and
# last_price "double".
set(loss_fields "[\"amount\",\"match_volume\",\"levels\",\"prod_code\",\"last_price\"]")
set(loss_cases
  "int beyond 32 bits|[[4294967296,1,1,\"a\",1]]|row 1: field amount (long): 4294967296 does not fit, stored as its low 32 bits: 0"
  "int of 2^31|[[1,1,2147483648,\"a\",1]]|row 1: field levels (int): 2147483648 does not fit, stored as its low 32 bits: -2147483648"
  "negative unsigned|[[1,-1,1,\"a\",1]]|row 1: field match_volume (unsigned_int): -1 does not fit, stored as its low 32 bits: 4294967295"
  "counted over rows|[[1,1,1,\"a\",1],[4294967303,1,1,\"a\",1],[4294967304,1,1,\"a\",1]]|row 2: field amount (long): 4294967303 does not fit, stored as its low 32 bits: 7 (in 2 rows)"
  "wrong kind|[[\"x\",1,1,\"a\",1]]|row 1: field amount (long): \"x\" is not an integer, left out"
  "fraction for an int|[[1.5,1,1,\"a\",1]]|row 1: field amount (long): 1.5 is not an integer, left out"
  "double with no fraction for an int|[[1.0,1,1,\"a\",1]]|row 1: field amount (long): 1.0 is not an integer, left out"
  "exponent for an int|[[1e2,1,1,\"a\",1]]|row 1: field amount (long): 100.0 is not an integer, left out"
  "integer beyond 64 bits for an int|[[1e23,1,1,\"a\",1]]|row 1: field amount (long): 9.999999999999999e22 is not an integer, left out"
  "number for a string|[[1,1,1,5,1]]|row 1: field prod_code (string): 5 is not a string, left out"
  "double out of range|[[1,1,1,\"a\",1.8e308]]|row 1: field last_price (double): a number beyond the largest double, stored as inf"
  "nul in a string|[[1,1,1,\"a\\u0000b\",1]]|row 1: field prod_code (string): \"a\\u0000b\" holds a NUL character, cut there"
  "short row|[[1,1,1]]|row 1: 3 values for 5 fields, the last 2 left out"
  "long row|[[1,1,1,\"a\",1,9]]|row 1: 6 values for 5 fields, the last 1 ignored"
  "not an array|[[1,1,1,\"a\",1],5,[1,1,1,\"a\",1]]|row 2: not an array, skipped"
  "two not arrays in a row|[[1,1,1,\"a\",1],5,{},[1,1,1,\"a\",1]]|row 2: not an array, skipped (in 2 rows)"
  "not arrays after the last row|[[1,1,1,\"a\",1],5,[1,1,1,\"a\",1],null,\"x\"]|row 2: not an array, skipped (in 3 rows)"
  "a not array last|[[1,1,1,\"a\",1],{\"a\":[1]}]|row 2: not an array, skipped"
  "no row at all|[7,true]|row 1: not an array, skipped (in 2 rows)")
foreach(loss_case IN LISTS loss_cases)
  string(REPLACE "|" ";" parts "${loss_case}")
  list(GET parts 0 name)
  list(GET parts 1 data)
  list(GET parts 2 expected)
  envelope(text 30010 "${loss_fields}" "${data}")
  file(WRITE "${WORK}/loss.json" "${text}")
  run_tool(loss ARGS decode --format rows loss.json)
  expect_rc("loss: ${name}" loss 0)
  expect_equal("loss: ${name}" "${loss_ERR}" "rpjson decode: loss.json:1: ${expected}\n")
  run_tool(strict ARGS decode --strict --format rows loss.json)
  expect_rc("loss under --strict: ${name}" strict 1)
  expect_equal("loss under --strict: ${name}: same rows" "${strict_OUT}" "${loss_OUT}")
  # The table says the same, once.
  run_tool(loss_table ARGS decode loss.json)
  expect_equal("loss as a table: ${name}" "${loss_table_ERR}" "${loss_ERR}")
endforeach()

# Warnings that repeat: by default each input shows the first 5 of a kind
# (the same text but for the source, the row, the row count and the values)
# and says how many more at its end; --warnings=all shows each, none none;
# --strict counts every one in every mode. capture.jsonl holds 12 envelopes
# whose amount does not fit (each a value of its own), the first 7 with a
# levels of the wrong kind too; short.jsonl, read as standard input, its
# first 8 envelopes: each input counts its own.
set(capture "")
foreach(i RANGE 1 12)
  math(EXPR amount "4294967296 + ${i}")
  if(i LESS_EQUAL 7)
    envelope(text 30010 "[\"amount\",\"levels\"]" "[[${amount},1],[1,\"x${i}\"]]")
  else()
    envelope(text 30010 "[\"amount\",\"levels\"]" "[[${amount},1]]")
  endif()
  string(APPEND capture "${text}\n")
  if(i EQUAL 8)
    file(WRITE "${WORK}/short.jsonl" "${capture}")
  endif()
endforeach()
file(WRITE "${WORK}/capture.jsonl" "${capture}")
set(amount_like "field amount (long): ... does not fit, stored as its low 32 bits")
set(levels_like "field levels (int): ... is not an integer, left out")
# repeated_warnings(<var> <label> <envelopes> <shown>): the warning lines of
# the first <envelopes> envelopes of capture.jsonl, at most <shown> of each
# kind, named <label>.
function(repeated_warnings var label envelopes shown)
  set(lines "")
  foreach(i RANGE 1 ${envelopes})
    math(EXPR amount "4294967296 + ${i}")
    if(i LESS_EQUAL shown)
      string(APPEND lines "rpjson decode: ${label}:${i}: row 1: field amount (long): ${amount} does not fit, stored as its low 32 bits: ${i}\n")
      if(i LESS_EQUAL 7)
        string(APPEND lines "rpjson decode: ${label}:${i}: row 2: field levels (int): \"x${i}\" is not an integer, left out\n")
      endif()
    endif()
  endforeach()
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()
repeated_warnings(capture_first capture.jsonl 12 5)
repeated_warnings(short_first "<stdin>" 8 5)
repeated_warnings(capture_all capture.jsonl 12 12)
repeated_warnings(short_all "<stdin>" 8 12)
set(summary_ERR "${capture_first}\
rpjson decode: capture.jsonl: 7 more warnings like \"${amount_like}\" (12 in all; --warnings=all shows every one)\n\
rpjson decode: capture.jsonl: 2 more warnings like \"${levels_like}\" (7 in all; --warnings=all shows every one)\n\
${short_first}\
rpjson decode: <stdin>: 3 more warnings like \"${amount_like}\" (8 in all; --warnings=all shows every one)\n\
rpjson decode: <stdin>: 2 more warnings like \"${levels_like}\" (7 in all; --warnings=all shows every one)\n")
set(all_ERR "${capture_all}${short_all}")
set(none_ERR "")
run_tool(plain ARGS decode --format csv --warnings=all capture.jsonl - INPUT "${WORK}/short.jsonl")
foreach(mode summary all none)
  foreach(spelling "--warnings=${mode}" "--warnings;${mode}" "")
    if(spelling STREQUAL "" AND NOT mode STREQUAL "summary")
      continue()
    endif()
    foreach(strict "" "--strict")
      set(name "repeated warnings, '${spelling}' ${strict}")
      run_tool(run INPUT "${WORK}/short.jsonl"
        ARGS decode --format csv ${spelling} ${strict} capture.jsonl -)
      if(strict)
        expect_rc("${name}" run 1)
      else()
        expect_rc("${name}" run 0)
      endif()
      expect_equal("${name}" "${run_ERR}" "${${mode}_ERR}")
      expect_equal("${name}: same rows" "${run_OUT}" "${plain_OUT}")
    endforeach()
  endforeach()
endforeach()
# The kind of each loss, as the closing line names it: the values left out.
set(kind_cases
  "wrong kind|[[\"x\",1,1,\"a\",1]]|field amount (long): ... is not an integer, left out"
  "double out of range|[[1,1,1,\"a\",1.8e308]]|field last_price (double): a number beyond the largest double, stored as ..."
  "nul in a string|[[1,1,1,\"a\\u0000b\",1]]|field prod_code (string): ... holds a NUL character, cut there"
  "short row|[[1,1,1]]|... values for 5 fields, the last ... left out"
  "long row|[[1,1,1,\"a\",1,9]]|... values for 5 fields, the last ... ignored"
  "not an array|[[1,1,1,\"a\",1],5]|not an array, skipped")
foreach(kind_case IN LISTS kind_cases)
  string(REPLACE "|" ";" parts "${kind_case}")
  list(GET parts 0 name)
  list(GET parts 1 data)
  list(GET parts 2 like)
  envelope(text 30010 "${loss_fields}" "${data}")
  file(WRITE "${WORK}/kind.jsonl" "${text}\n${text}\n${text}\n${text}\n${text}\n${text}\n")
  run_tool(kind ARGS decode --format rows kind.jsonl)
  expect_rc("kind of warning: ${name}" kind 0)
  # The fifth envelope's warning, then the closing line.
  expect_match("kind of warning: ${name}: five shown" "${kind_ERR}" "kind.jsonl:5: [^\n]*\n[^\n]*\n$")
  string(REGEX REPLACE ".*\n([^\n]+\n)$" "\\1" closing "${kind_ERR}")
  expect_equal("kind of warning: ${name}" "${closing}"
    "rpjson decode: kind.jsonl: 1 more warning like \"${like}\" (6 in all; --warnings=all shows every one)\n")
endforeach()
# Errors are not warnings: --warnings=none still prints them.
run_tool(quiet ARGS decode --warnings=none unknown_function.json capture.jsonl)
expect_rc("--warnings=none and an error" quiet 1)
expect_equal("--warnings=none and an error" "${quiet_ERR}"
  "rpjson decode: unknown_function.json:1: function id 12345 is not in the schema; its rows are shown as they arrived (--untyped)\n")

# A field named twice: the first value is kept, and said once per envelope.
envelope(text 30010 "[\"levels\",\"levels\"]" "[[1,2],[3,4]]")
file(WRITE "${WORK}/twice.json" "${text}")
run_tool(twice ARGS decode --format rows twice.json)
expect_equal("twice: first kept" "${twice_OUT}"
  "{\"source\":\"twice.json:1\",\"row\":1,\"levels\":1}\n{\"source\":\"twice.json:1\",\"row\":2,\"levels\":3}\n")
expect_equal("twice: named" "${twice_ERR}"
  "rpjson decode: twice.json:1: field levels is named again by element 2 of \"fields\": its values are used only where element 1 has none of the right kind\n")

# A head member of the wrong kind is named; the rows still decode.
file(WRITE "${WORK}/head.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":\"2\",\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\"],\"data\":[[7]]}}}")
run_tool(head ARGS decode --format rows head.json)
expect_rc("head member of another kind" head 0)
expect_equal("head member of another kind: rows" "${head_OUT}"
  "{\"source\":\"head.json:1\",\"row\":1,\"investunit_id\":7}\n")
expect_equal("head member of another kind: named" "${head_ERR}"
  "rpjson decode: head.json:1: head \"count\" is not an integer, stored as 0\n")

# An error response (error_no, error_info, no "fields" or "data") is
# printed like any other envelope, and is no error of the tool.
file(WRITE "${WORK}/refused.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":0,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":-12,\"error_info\":\"no such account\"}}}")
run_tool(refused ARGS decode --format json refused.json)
expect_rc("error response" refused 0)
expect_equal("error response: json" "${refused_OUT}"
  "{\"source\":\"refused.json:1\",\"functionid\":50001,\"struct\":\"stock_capital\",\"type\":1,\"user\":\"u\",\"timestamp\":\"t\",\"count\":0,\"index\":0,\"guid\":\"g\",\"error_no\":-12,\"error_info\":\"no such account\",\"rows\":[]}\n")
run_tool(refused_table ARGS decode refused.json)
expect_contains("error response: table" "${refused_table_OUT}"
  "error_no    -12\nerror_info  no such account\nrows        0\n")

# A function id that the schema lacks: an error, but the head and the rows
# are shown as they arrived; --untyped shows any envelope so.
envelope(text 12345 "[\"a\",\"b\"]" "[[1,\"x\"],[2.5,null]]")
file(WRITE "${WORK}/unknown.json" "${text}")
run_tool(unknown ARGS decode --format json unknown.json)
expect_rc("unknown function id" unknown 1)
expect_equal("unknown function id: untyped rows" "${unknown_OUT}"
  "{\"source\":\"unknown.json:1\",\"functionid\":12345,\"struct\":\"\",\"untyped\":true,\"type\":1,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\",\"error_no\":0,\"error_info\":\"\",\"rows\":[{\"a\":1,\"b\":\"x\"},{\"a\":2.5,\"b\":null}]}\n")
expect_equal("unknown function id: hint" "${unknown_ERR}"
  "rpjson decode: unknown.json:1: function id 12345 is not in the schema; its rows are shown as they arrived (--untyped)\n")
envelope(text 30010 "[\"levels\",\"prod_code\"]" "[[4294967296,7],[1.0,1e2]]")
file(WRITE "${WORK}/untyped.json" "${text}")
run_tool(untyped ARGS decode --untyped --format rows untyped.json)
expect_rc("--untyped" untyped 0)
expect_equal("--untyped: as they arrived, a double as a double" "${untyped_OUT}"
  "{\"source\":\"untyped.json:1\",\"row\":1,\"levels\":4294967296,\"prod_code\":7}\n{\"source\":\"untyped.json:1\",\"row\":2,\"levels\":1.0,\"prod_code\":1e2}\n")
expect_equal("--untyped: nothing lost" "${untyped_ERR}" "")
run_tool(untyped_table ARGS decode --untyped untyped.json)
expect_match("--untyped: a double as a double in the table" "${untyped_table_OUT}" "\n1\\.0 +1e2\n$")

# Untyped numbers are shown as their text in the input, which a double
# would change: 17 significant digits, exponents, -0, integers beyond 64
# bits (and 2^64 - 1, the largest that fits), also after strings that hold
# brackets, commas and escaped quotes, nested values and blanks.
# (A block: the names here are the next tests' too.)
block()
set(numbers "0.30000000000000004" "-2.2250738585072014e-308" "1E+300" "-0" "-0.0"
  "18446744073709551615" "18446744073709551616" "123456789012345678901234567890")
set(row_text "[ \"a\\\"],[{\" , [1,[\"]\"]],{\"k\":\"}\"}")
set(expected_rows "")
set(expected_table "")
set(i 0)
foreach(number IN LISTS numbers)
  string(APPEND row_text ",\n ${number}")
  string(APPEND expected_rows ",\"n${i}\":${number}")
  string(APPEND expected_table " ${number}")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND row_text " ]")
set(fields "\"s\",\"nested\",\"object\"")
foreach(n RANGE 0 7)
  string(APPEND fields ",\"n${n}\"")
endforeach()
envelope(text 30010 "[${fields}]" "[${row_text},[-0,1e-7]]")
file(WRITE "${WORK}/numbers.json" "${text}")
set(first "\"s\":\"a\\\"],[{\",\"nested\":\"[...]\",\"object\":\"{...}\"${expected_rows}")
set(second "\"s\":-0,\"nested\":1e-7")
set(shown_table "a\"],[{ [...] {...}${expected_table}\n-0 1e-7\n")
set(number_cases
  "json|\"rows\":[{${first}},{${second}}]}\n"
  "rows|\"row\":1,${first}}\n"
  "rows|\"row\":2,${second}}\n"
  "table|\n${shown_table}")
foreach(case IN LISTS number_cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} format)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${case}" ${start} -1 part)
  run_tool(run ARGS decode --untyped --format ${format} numbers.json)
  expect_rc("numbers as they arrived: ${format}" run 0)
  # The table's columns, one blank apart.
  string(REGEX REPLACE " +" " " shown "${run_OUT}")
  string(REPLACE " \n" "\n" shown "${shown}")
  expect_contains("numbers as they arrived: ${format}" "${shown}" "${part}")
endforeach()
endblock()

# A name that an untyped row repeats, and fields named like the keys of
# --format rows: no object holds a key twice, and each is said.
# json_keys_case(<name> <format> <fields> <data> <expected stdout> <expected stderr>)
function(json_keys_case name format fields data expected_out expected_err)
  envelope(text 30010 "${fields}" "${data}")
  file(WRITE "${WORK}/keys.json" "${text}")
  run_tool(run ARGS decode --untyped --format ${format} keys.json)
  expect_rc("keys: ${name}" run 0)
  expect_equal("keys: ${name}: stdout" "${run_OUT}" "${expected_out}")
  expect_equal("keys: ${name}: stderr" "${run_ERR}" "${expected_err}")
endfunction()
set(head_json "\"functionid\":30010,\"struct\":\"entrust_info\",\"untyped\":true,\"type\":1,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\",\"error_no\":0,\"error_info\":\"\"")
set(twice_note "rpjson decode: keys.json:1: field a is named again by element 2 of \"fields\": only the values of element 1 are shown\n")
json_keys_case("repeated name, rows" rows "[\"a\",\"a\",\"b\"]" "[[1,2,3]]"
  "{\"source\":\"keys.json:1\",\"row\":1,\"a\":1,\"b\":3}\n" "${twice_note}")
json_keys_case("repeated name, json" json "[\"a\",\"a\",\"b\"]" "[[1,2,3]]"
  "{\"source\":\"keys.json:1\",${head_json},\"rows\":[{\"a\":1,\"b\":3}]}\n" "${twice_note}")
json_keys_case("fields named row and source" rows "[\"row\",\"source\",\"b\"]" "[[1,\"x\",3]]"
  "{\"source\":\"keys.json:1\",\"row\":1,\"field:row\":1,\"field:source\":\"x\",\"b\":3}\n"
  "rpjson decode: keys.json:1: fields row, source written as \"field:row\", \"field:source\": \"source\" and \"row\" are keys of --format rows\n")
json_keys_case("a field named row in json" json "[\"row\"]" "[[1]]"
  "{\"source\":\"keys.json:1\",${head_json},\"rows\":[{\"row\":1}]}\n" "")

# CSV, case by case: csv_case(<name> <expected stdout> <expected stderr>
# <envelope>...) decodes the envelopes as JSON Lines. The header is that of
# the first envelope with fields; later ones of the same names fill it by
# name, a repeated name by occurrence (decode_shapes.cmake has those of
# other names); an empty record is written as "".
function(csv_case name expected_out expected_err)
  list(JOIN ARGN "\n" lines)
  file(WRITE "${WORK}/case.jsonl" "${lines}\n")
  run_tool(run ARGS decode --untyped --format csv case.jsonl)
  # The records end in CR LF; execute_process gives them as LF.
  string(REPLACE "\r\n" "\n" expected_out "${expected_out}")
  expect_rc("csv: ${name}" run 0)
  expect_equal("csv: ${name}: stdout" "${run_OUT}" "${expected_out}")
  expect_equal("csv: ${name}: stderr" "${run_ERR}" "${expected_err}")
endfunction()
file(READ "${EXAMPLES}/unknown_field.json" capital)
string(REPLACE "\n" "" capital "${capital}")
set(busy "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":0,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":-1,\"error_info\":\"busy\"}}}")
csv_case("an error response first"
  "investunit_id,enable_balance_t0,enable_balance_t1,frozen_balance,currency_code\r\n1,1520345.678912,1498000.5,21345.18,CNY\r\n2,80000.0,80000.0,0.0,HKD\r\n"
  "" "${busy}" "${capital}")
envelope(aa 30010 "[\"a\",\"a\",5]" "[[1,2,3]]")
csv_case("a repeated name" "a,a,#3\r\n1,2,3\r\n" "" "${aa}")
envelope(aba 30010 "[\"a\",\"b\",\"a\"]" "[[1,2,3]]")
envelope(baa 30010 "[\"b\",\"a\",\"a\"]" "[[9,3,4]]")
csv_case("a repeated name in another order" "a,b,a\r\n1,2,3\r\n3,9,4\r\n" "" "${aba}" "${baa}")
envelope(one 30010 "[\"a\"]" "[[\"\"],[\"x\"],[]]")
csv_case("one column, empty values" "a\r\n\"\"\r\nx\r\n\"\"\r\n"
  "rpjson decode: case.jsonl:1: row 3: 0 values for 1 field, the last 1 left out\n" "${one}")

# CSV with envelopes of other fields: the header is the first envelope's,
# and the rows of the other are left out, an error.
file(WRITE "${WORK}/mixed.jsonl" "${line1}\n${text}\n")
run_tool(csv ARGS decode --format csv mixed.jsonl)
expect_rc("csv header kept" csv 1)
expect_contains("csv header kept" "${csv_ERR}"
  "rpjson decode: mixed.jsonl:2: function id 30010 (entrust_info) has other fields than the CSV header, which function id 50001 (stock_capital) gave at mixed.jsonl:1: its rows are left out (choose the envelopes with --function or the columns with --fields)\n")

# --fields names are compared exactly. One that an envelope lacks is shown
# empty and said once in the run, a warning (--strict fails): at the
# envelope, when another has it, or else at the end, with the nearest name
# the envelopes have (the same but for case and surrounding white space, or
# a small edit away). The input is read twice: nothing is said twice.
envelope(prod 30010 "[\"prod_code\",\"levels\"]" "[[\"600000\",1]]")
envelope(unit 50001 "[\"investunit_id\"]" "[[7]]")
file(WRITE "${WORK}/names.jsonl" "${prod}\n${unit}\n")
set(no_envelope "rpjson decode: --fields names")
foreach(case
    "case|PROD_CODE|${no_envelope} PROD_CODE, which no envelope has; did you mean prod_code?"
    "white space| levels|${no_envelope} \" levels\", which no envelope has; did you mean levels?"
    "case and white space|Prod_Code |${no_envelope} \"Prod_Code \", which no envelope has; did you mean prod_code?"
    "one edit|prodcode|${no_envelope} prodcode, which no envelope has; did you mean prod_code?"
    "two edits|prodcod|${no_envelope} prodcod, which no envelope has; did you mean prod_code?"
    "nothing near|nothing|${no_envelope} nothing, which no envelope has"
    "short name, no hint|xy|${no_envelope} xy, which no envelope has"
    "lacked by a later envelope|prod_code|rpjson decode: names.jsonl:2: --fields names prod_code, which is not in \"fields\": shown empty"
    "lacked by an earlier envelope|investunit_id|rpjson decode: names.jsonl:1: --fields names investunit_id, which is not in \"fields\": shown empty")
  string(REGEX MATCH "^([^|]*)[|]([^|]*)[|](.*)$" parts "${case}")
  set(name "${CMAKE_MATCH_1}")
  set(fields "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  run_tool(run ARGS decode --strict --format rows --fields "${fields}" names.jsonl names.jsonl)
  expect_rc("--fields: ${name}" run 1)
  expect_equal("--fields: ${name}" "${run_ERR}" "${expected}\n")
endforeach()
run_tool(hint ARGS decode --format csv --fields levels,BATCH_NO names.jsonl)
expect_rc("--fields hint without --strict" hint 0)
expect_equal("--fields hint without --strict: shown empty" "${hint_OUT}" "levels,BATCH_NO\n1,\n,\n")
expect_equal("--fields hint without --strict" "${hint_ERR}"
  "rpjson decode: names.jsonl:2: --fields names levels, which is not in \"fields\": shown empty\n${no_envelope} BATCH_NO, which no envelope has\n")

# Head members, error_no and error_info of another JSON kind are taken as 0
# or "" by the library: each is named with a warning, and the rows decode.
file(WRITE "${WORK}/kinds.json"
  "{\"message\":{\"head\":{\"type\":1.5,\"functionid\":50001,\"user\":7,\"timestamp\":\"t\",\"count\":\"1\",\"index\":0,\"guid\":null},\"body\":{\"error_no\":\"0\",\"error_info\":[],\"fields\":[\"investunit_id\"],\"data\":[[4]]}}}")
run_tool(kinds ARGS decode --format rows kinds.json)
expect_rc("members of another kind" kinds 0)
expect_equal("members of another kind: rows decoded" "${kinds_OUT}"
  "{\"source\":\"kinds.json:1\",\"row\":1,\"investunit_id\":4}\n")
string(CONCAT kinds_warnings
  "rpjson decode: kinds.json:1: head \"type\" is not an integer, stored as 0\n"
  "rpjson decode: kinds.json:1: head \"user\" is not a string, stored as \"\"\n"
  "rpjson decode: kinds.json:1: head \"count\" is not an integer, stored as 0\n"
  "rpjson decode: kinds.json:1: head \"guid\" is not a string, stored as \"\"\n"
  "rpjson decode: kinds.json:1: body \"error_no\" is not an integer, stored as 0\n"
  "rpjson decode: kinds.json:1: body \"error_info\" is not a string, stored as \"\"\n")
expect_equal("members of another kind named" "${kinds_ERR}" "${kinds_warnings}")
run_tool(kinds_table ARGS decode kinds.json)
expect_contains("members of another kind: table head" "${kinds_table_OUT}" "user\n")
expect_contains("members of another kind: error_no 0" "${kinds_table_OUT}" "error_no    0\n")

# A lacking field named in code page 936 is named in UTF-8.
string(ASCII 214 208 narrow_name)
string(ASCII 228 184 173 utf8_name)
envelope(text 50001 "[\"investunit_id\",\"${narrow_name}\"]" "[[1,2]]")
file(WRITE "${WORK}/narrow.json" "${text}")
run_tool(narrow ARGS decode --format json narrow.json)
expect_equal("narrow lacking field" "${narrow_ERR}"
  "rpjson decode: narrow.json:1: function id 50001 (stock_capital): fields not in the schema, not decoded: ${utf8_name}\n")

# A double too large to hold a fraction comes back as written; one beyond
# the largest double parses as an infinity, which is null in JSON (which has
# no infinity) and inf in the table.
envelope(text 50001 "[\"investunit_id\",\"enable_balance_t0\",\"enable_balance_t1\"]"
  "[[1,1e305,-1.8e308]]")
file(WRITE "${WORK}/huge.json" "${text}")
run_tool(huge ARGS decode --format rows huge.json)
expect_equal("huge double in json" "${huge_OUT}"
  "{\"source\":\"huge.json:1\",\"row\":1,\"investunit_id\":1,\"enable_balance_t0\":1e305,\"enable_balance_t1\":null}\n")
expect_equal("huge double named" "${huge_ERR}"
  "rpjson decode: huge.json:1: row 1: field enable_balance_t1 (double): a number beyond the largest double, stored as -inf\n")
run_tool(huge_table ARGS decode huge.json)
expect_match("huge double in the table" "${huge_table_OUT}" " 1e\\+305 +-inf\n$")

# Strings with control characters cannot break the table; error_no and
# error_info are shown as received.
file(WRITE "${WORK}/controls.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"a\\tb\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":-7,\"error_info\":\"line1\\nline2\\u001b[31m\",\"fields\":[\"investunit_id\",\"currency_code\"],\"data\":[[1,\"C\\nY\"]]}}}")
run_tool(controls ARGS decode controls.json)
expect_rc("controls" controls 0)
expect_contains("escaped user" "${controls_OUT}" "user        a\\tb\n")
expect_contains("error_no" "${controls_OUT}" "error_no    -7\n")
expect_contains("escaped error_info" "${controls_OUT}" "error_info  line1\\nline2\\x1B[31m\n")
expect_contains("escaped cell" "${controls_OUT}" "            1  C\\nY\n")

# A file name that is not UTF-8 is converted like the other strings in the
# JSON "source" (code page 936 here); --raw keeps its bytes.
if(NOT EMULATOR AND NOT CMAKE_HOST_WIN32)
  string(ASCII 214 208 narrow_name)
  string(ASCII 228 184 173 utf8_name)
  configure_file("${WORK}/head.json" "${WORK}/${narrow_name}.json" COPYONLY)
  run_tool(named ARGS decode --format rows "${narrow_name}.json")
  expect_contains("source in UTF-8" "${named_OUT}" "{\"source\":\"${utf8_name}.json:1\",")
  run_tool(named_raw ARGS decode --raw --format rows "${narrow_name}.json")
  expect_contains("source under --raw" "${named_raw_OUT}" "{\"source\":\"${narrow_name}.json:1\",")
endif()

# One envelope over several lines, after blank lines, is named by the line
# where it starts, and a syntax error in it by its own line; one that breaks
# off, at the end of its last line that is not blank.
file(READ "${EXAMPLES}/unknown_field.json" pretty_text)
file(WRITE "${WORK}/late.json" "\n \n${pretty_text}")
run_tool(late ARGS decode late.json)
expect_contains("blank lines before an envelope" "${late_OUT}" "source      late.json:3\n")
file(WRITE "${WORK}/late.json" "\n\t\n{\"message\":\n{\"head\":1,\n")
run_tool(late_bad ARGS decode late.json)
expect_equal("blank lines before a broken envelope" "${late_bad_ERR}"
  "rpjson decode: late.json:4:11: the input ends here: truncated? (Missing a name for object member.)\n")

# Framing: held lines are one envelope once they are one whole value, and
# a line that is an object by itself ends held lines that it cannot
# continue (inputs.cmake has the streams of envelopes). A valid envelope is
# never split, whatever its lines: `check` and `decode` agree that each of
# these is one text. framing_case(<name> <input> <expected stdout> <expected
# stderr>) decodes frame.json as rows; exit status 1 with anything on
# standard error.
function(framing_case name text expected_out expected_err)
  file(WRITE "${WORK}/frame.json" "${text}")
  run_tool(run ARGS decode --format rows frame.json)
  set(status 0)
  if(NOT expected_err STREQUAL "")
    set(status 1)
  endif()
  expect_rc("framing: ${name}" run ${status})
  expect_equal("framing: ${name}: stdout" "${run_OUT}" "${expected_out}")
  expect_equal("framing: ${name}: stderr" "${run_ERR}" "${expected_err}")
endfunction()
set(frame_head "{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"}")
set(frame_body "{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\"],\"data\":[[7]]}")
set(frame_seven "{\"message\":{\"head\":${frame_head},\"body\":${frame_body}}}")
string(REPLACE "[[7]]" "[[8]]" frame_eight "${frame_seven}")
function(frame_row var line value)
  set(${var} "{\"source\":\"frame.json:${line}\",\"row\":1,\"investunit_id\":${value}}\n" PARENT_SCOPE)
endfunction()
frame_row(seven_at_1 1 7)
set(one_envelope_cases
  "head on a line of its own|{\"message\":{\"head\":\n${frame_head}\n,\"body\":${frame_body}}}\n"
  "head on a line of its own, CR LF|{\"message\":{\"head\":\r\n${frame_head}\r\n,\"body\":${frame_body}}}\r\n"
  "body on a line of its own, no final line feed|{\"message\":{\"head\":${frame_head},\"body\":\n${frame_body}\n}}"
  "head and body each on a line|{\"message\":\n{\"head\":\n${frame_head}\n,\"body\":\n${frame_body}\n}\n}\n")
foreach(one_case IN LISTS one_envelope_cases)
  string(FIND "${one_case}" "|" bar)
  string(SUBSTRING "${one_case}" 0 ${bar} name)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${one_case}" ${bar} -1 text)
  framing_case("${name}" "${text}" "${seven_at_1}" "")
  run_tool(check ARGS check frame.json)
  expect_equal("framing: ${name}: check" "${check_OUT}" "frame.json: ok\n")
endforeach()
# json.dumps(envelope, indent=0) writes an empty object as the last element
# of an array on a line of its own, from the first column.
configure_file("${DATA}/indent0.json" "${WORK}/indent0.json" COPYONLY)
run_tool(indent0 ARGS decode --format rows indent0.json)
expect_rc("framing: indent=0" indent0 0)
expect_equal("framing: indent=0" "${indent0_OUT}"
  "{\"source\":\"indent0.json:1\",\"row\":1,\"levels\":1,\"prod_code\":\"a,b\",\"last_price\":10.12346}\n{\"source\":\"indent0.json:1\",\"row\":2,\"levels\":-3,\"prod_code\":\"say \\\"hi\\\"\",\"last_price\":2.0}\n")
expect_equal("framing: indent=0: stderr" "${indent0_ERR}" "")
# JSON Lines from the first object line that the held lines cannot take:
# held lines that are one whole value are one envelope, held lines that
# begin none are one each; a last line without a line feed counts too.
frame_row(seven_at_3 3 7)
frame_row(eight_at_4 4 8)
framing_case("a pretty-printed envelope, then one per line"
  "{\"message\":{\"head\":${frame_head},\n\"body\":${frame_body}}}\n${frame_seven}\n${frame_eight}\n"
  "${seven_at_1}${seven_at_3}${eight_at_4}" "")
frame_row(seven_at_2 2 7)
frame_row(eight_at_3 3 8)
framing_case("an object that cannot continue the held lines"
  "{\"message\":{\"head\":\n${frame_seven}\n${frame_eight}\n" "${seven_at_2}${eight_at_3}"
  "rpjson decode: frame.json:1:20: the input ends here: truncated? (Invalid value.)\n")
framing_case("held lines, no final line feed" "x\n${frame_seven}" "${seven_at_2}"
  "rpjson decode: frame.json:1:1: Invalid value.\n")

# A field name wider than 64 columns is shortened in the table and records
# formats, at a character of its encoding, with "..."; a column is padded
# to 64 columns at most, and a wider cell is printed whole. So one long
# name or cell in an envelope of many short rows leaves either format within
# 4 times its input (unshortened, a 100,000-byte name padded each of 2,000
# rows to its width: 1,800 times). long_case(<name> <fields> <first row> <expected
# table line> <expected records line> [<option>...]) decodes 2,000 rows of
# [1,2] after <first row>, untyped, and checks both formats.
string(REPEAT "[1,2]," 1999 short_rows)
string(APPEND short_rows "[1,2]")
function(long_case name fields first expected_table expected_records)
  envelope(text 30010 "${fields}" "[${first},${short_rows}]")
  file(WRITE "${WORK}/long.json" "${text}")
  string(LENGTH "${text}" input_size)
  foreach(format table records)
    run_tool(run ARGS decode --untyped --format ${format} ${ARGN} long.json)
    expect_rc("long ${name}: ${format}" run 0)
    string(LENGTH "${run_OUT}" output_size)
    math(EXPR bound "4 * ${input_size}")
    if(output_size GREATER bound)
      fail("long ${name}: ${format}" "${output_size} bytes of output for ${input_size} of input")
    endif()
    if(format STREQUAL "table")
      expect_contains("long ${name}: table" "${run_OUT}" "${expected_table}")
    else()
      expect_contains("long ${name}: records" "${run_OUT}" "${expected_records}")
    endif()
  endforeach()
endfunction()
string(REPEAT "n" 100000 ascii_name)
string(REPEAT "n" 61 ascii_shown)
string(ASCII 228 184 173 wide)  # U+4E2D, two columns
string(REPEAT "${wide}" 50000 wide_name)
string(REPEAT "${wide}" 30 wide_shown)
string(ASCII 214 208 narrow)  # the same character in code page 936
string(REPEAT "${narrow}" 50000 narrow_name)
string(REPEAT "${narrow}" 30 narrow_shown)
string(REPEAT "-" 64 dashes)
long_case("ASCII name" "[\"${ascii_name}\",\"b\"]" "[1,2]"
  "\n${ascii_shown}...  b\n${dashes}  -\n1" "\nrow 1\n${ascii_shown}...  1\nb")
long_case("UTF-8 name" "[\"${wide_name}\",\"b\"]" "[1,2]"
  "\n${wide_shown}...  b\n" "\nrow 1\n${wide_shown}...  1\nb")
long_case("code page 936 name, converted" "[\"${narrow_name}\",\"b\"]" "[1,2]"
  "\n${wide_shown}...  b\n" "\nrow 1\n${wide_shown}...  1\nb")
long_case("code page 936 name, --raw" "[\"${narrow_name}\",\"b\"]" "[1,2]"
  "\n${narrow_shown}...  b\n" "\nrow 1\n${narrow_shown}...  1\nb" --raw)
string(REPEAT "c" 100000 long_cell)
string(REPEAT " " 63 pad)
long_case("cell" "[\"a\",\"b\"]" "[\"${long_cell}\",2]"
  "\n${long_cell}  2\n1${pad}  2\n" "\nrow 1\na  ${long_cell}\nb  2\n")
set(long_cell "")
set(ascii_name "")
set(wide_name "")
set(narrow_name "")

# Every JSON output is JSON: each example, the error response and the
# untyped envelope through jq, where jq is installed.
if(JQ AND NOT EMULATOR)
  foreach(input order_stream.json market_data.json position_stream.jsonl unknown_field.json
                refused.json unknown.json formats.json controls.json)
    execute_process(COMMAND "${TOOL}" decode --format json "${input}"
      COMMAND "${JQ}" -e "(.source | type == \"string\") and (.rows | type == \"array\")"
      WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE jq_out ERROR_VARIABLE jq_err
      RESULT_VARIABLE jq_rc)
    if(NOT jq_rc EQUAL 0 OR jq_out MATCHES "false")
      fail("jq reads ${input}" "jq: ${jq_rc}\n${jq_out}\n${jq_err}")
    endif()
  endforeach()
endif()

# On a terminal a table wider than it shows records instead (a pseudo
# terminal of 80 columns from script(1), where it is installed).
if(SCRIPT AND NOT EMULATOR)
  execute_process(
    COMMAND "${SCRIPT}" -qec "stty cols 80; '${TOOL}' decode order_stream.json" /dev/null
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE tty_out RESULT_VARIABLE tty_rc)
  string(REPLACE "\r" "" tty_out "${tty_out}")
  expect_equal("terminal: status" "${tty_rc}" "0")
  expect_contains("terminal: records" "${tty_out}" "row 1\nbatch_no            1001\n")
  execute_process(
    COMMAND "${SCRIPT}" -qec "stty cols 80; '${TOOL}' decode formats.json" /dev/null
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE tty_out RESULT_VARIABLE tty_rc)
  expect_contains("terminal: a narrow table stays" "${tty_out}" "levels  prod_code  last_price")

  # A warning while the progress line is shown on the terminal (standard
  # error) takes it off first, also when standard output is a file: an
  # input whose rows come after a second shows the line, then an envelope
  # of other fields is left out of the CSV, which is said.
  set(rows "[1]")
  foreach(i RANGE 300)
    string(APPEND rows ",[1]")
  endforeach()
  envelope(first 30010 "[\"levels\"]" "[[1]]")
  envelope(many 30010 "[\"levels\"]" "[${rows}]")
  envelope(other 30010 "[\"prod_code\"]" "[[\"x\"]]")
  file(WRITE "${WORK}/slow1.jsonl" "${first}\n")
  file(WRITE "${WORK}/slow2.jsonl" "${many}\n${other}\n")
  execute_process(
    COMMAND "${SCRIPT}" -qec "(cat slow1.jsonl; sleep 1.3; cat slow2.jsonl) | '${TOOL}' decode --format csv > slow.csv" /dev/null
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE tty_out RESULT_VARIABLE tty_rc)
  expect_equal("progress: status" "${tty_rc}" "1")
  expect_match("progress: shown" "${tty_out}" "<stdin>: [0-9.]+ MB, ")
  expect_match("progress: cleared before a warning" "${tty_out}"
    "/s\r +\rrpjson decode: <stdin>:3: function id 30010 [(]entrust_info[)] has other fields")
endif()

finish()
