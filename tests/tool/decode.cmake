# rpjson decode on the bundled examples: the head and table, the JSON rows,
# code page 936 strings, JSON Lines, standard input, the schema's gaps.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

# The examples are decoded from copies in the work folder, so that the
# "source" lines name them the same way in every build tree.
file(COPY "${EXAMPLES}/" DESTINATION "${WORK}" FILES_MATCHING PATTERN "*.json*")

# Each example in both forms, compared with the expected texts.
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

# --format=json reads the same as --format json; several inputs are decoded
# in order into one stream of rows.
run_tool(both ARGS decode --format=json order_stream.json position_stream.jsonl)
file(READ "${EXPECTED}/order_stream.jsonl" first)
file(READ "${EXPECTED}/position_stream.jsonl" second)
expect_rc("two inputs" both 0)
expect_equal("two inputs" "${both_OUT}" "${first}${second}")

# The JSON rows are typed: numbers unquoted, strings quoted, doubles rounded
# to 5 decimals (41.276666 -> 41.27667).
expect_contains("typed json" "${first}"
  "{\"batch_no\":1002,\"entrust_date\":20240318,\"entrust_time\":93512,")
expect_contains("rounded double" "${first}" "\"entrust_price\":41.27667,")
expect_contains("string value" "${first}" "\"revoke_cause\":\"cancelled by user\"")

# The market data names arrive in code page 936 and are shown in UTF-8;
# --raw keeps the received bytes.
string(ASCII 230 181 166 229 143 145 233 147 182 232 161 140 utf8_name)
run_tool(market ARGS decode --format json market_data.json)
expect_contains("name in UTF-8" "${market_OUT}" "\"name\":\"${utf8_name}\"")
run_tool(raw ARGS decode --raw --format json market_data.json)
expect_rc("raw" raw 0)
expect_lacks("raw keeps the bytes" "${raw_OUT}" "${utf8_name}")
string(ASCII 198 214 183 162 210 248 208 208 gbk_name)
expect_contains("raw name" "${raw_OUT}" "\"name\":\"${gbk_name}\"")

# Standard input, as "-" and with no operand; its name is <stdin>.
run_tool(dash INPUT "${EXAMPLES}/order_stream.json" ARGS decode -)
run_tool(none INPUT "${EXAMPLES}/order_stream.json" ARGS decode)
file(READ "${EXPECTED}/order_stream.txt" table_text)
string(REPLACE "source      order_stream.json" "source      <stdin>" stdin_text "${table_text}")
expect_rc("stdin" dash 0)
expect_equal("stdin as -" "${dash_OUT}" "${stdin_text}")
expect_equal("stdin by default" "${none_OUT}" "${stdin_text}")

# A field that the schema lacks: named once on standard error, left out of
# the rows, the rest decoded; not an error.
run_tool(gap ARGS decode unknown_field.json unknown_field.json)
expect_rc("lacking field" gap 0)
expect_file("lacking field" "${gap_OUT}" "unknown_field.txt")
set(note "unknown_field.json: function id 50001 (stock_capital): fields not in the schema, not decoded: frozen_balance\n")
expect_equal("lacking field named once per input" "${gap_ERR}" "${note}${note}")
run_tool(gap_json ARGS decode --format json unknown_field.json)
expect_lacks("lacking field absent" "${gap_json_OUT}" "frozen_balance")
expect_contains("lacking field, rest decoded" "${gap_json_OUT}"
  "{\"investunit_id\":1,\"enable_balance_t0\":1520345.67891,\"enable_balance_t1\":1498000.5,\"currency_code\":\"CNY\"}")

# A JSON Lines input with a field missing from the schema on every line is
# named once, not once per line.
file(WRITE "${WORK}/gaps.jsonl"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"price\"],\"data\":[[1,2.5]]}}}\n"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":1,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"price\"],\"data\":[[2,3.5]]}}}\n")
run_tool(lines ARGS decode --format json gaps.jsonl)
expect_rc("gaps per input" lines 0)
expect_equal("gaps rows" "${lines_OUT}" "{\"investunit_id\":1}\n{\"investunit_id\":2}\n")
expect_equal("gaps named once" "${lines_ERR}"
  "gaps.jsonl: function id 50001 (stock_capital): fields not in the schema, not decoded: price\n")

# Values that do not fit their type, rows that are not arrays and rows with
# more values than fields are named; the rows that decode are printed.
file(WRITE "${WORK}/odd.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"currency_code\"],\"data\":[[\"x\",\"CNY\"],5,[3,\"HKD\",9],[4,\"USD\"]]}}}")
run_tool(odd ARGS decode --format json odd.json)
expect_rc("odd rows" odd 0)
expect_contains("odd rows decoded" "${odd_OUT}" "{\"investunit_id\":4,\"currency_code\":\"USD\"}\n")
expect_contains("misfit named" "${odd_ERR}"
  "odd.json: function id 50001 (stock_capital): field investunit_id (int): 1 value is not an integer\n")
expect_contains("non-array row named" "${odd_ERR}" "odd.json: 1 element of \"data\" not an array, skipped\n")
expect_contains("long row named" "${odd_ERR}" "odd.json: 1 row holds more values than \"fields\" names")

# A lacking field named in code page 936 is named in UTF-8.
string(ASCII 214 208 narrow_name)
string(ASCII 228 184 173 utf8_name)
file(WRITE "${WORK}/narrow.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"${narrow_name}\"],\"data\":[[1,2]]}}}")
run_tool(narrow ARGS decode --format json narrow.json)
expect_equal("narrow lacking field" "${narrow_ERR}"
  "narrow.json: function id 50001 (stock_capital): fields not in the schema, not decoded: ${utf8_name}\n")

# A double that rounding takes past the largest double is null in JSON
# (which has no infinity) and inf in the table.
file(WRITE "${WORK}/huge.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"enable_balance_t0\"],\"data\":[[1,1e305]]}}}")
run_tool(huge ARGS decode --format json huge.json)
expect_equal("huge double in json" "${huge_OUT}" "{\"investunit_id\":1,\"enable_balance_t0\":null}\n")
run_tool(huge_table ARGS decode huge.json)
expect_match("huge double in the table" "${huge_table_OUT}" " inf\n$")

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

finish()
