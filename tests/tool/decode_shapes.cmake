# rpjson decode on mixed captures: --function choosing envelopes in every
# format, CSV refusing rows of other fields than its header, and --fields
# naming head members (@functionid, ...) beside the fields.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

# envelope(<var> <functionid> <fields> <data>): a response text.
function(envelope var functionid fields data)
  set(head "\"head\":{\"type\":1,\"functionid\":${functionid},\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"}")
  set(${var} "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":${fields},\"data\":${data}}}}" PARENT_SCOPE)
endfunction()

# Under the built-in schema 50001 has investunit_id (int) and 30010
# prod_code (string) and levels (int); 12345 is in no schema.
envelope(unit 50001 "[\"investunit_id\"]" "[[7],[8]]")
envelope(prod 30010 "[\"prod_code\",\"levels\"]" "[[\"600000\",1]]")
envelope(prod_swapped 30010 "[\"levels\",\"prod_code\"]" "[[2,\"000001\"]]")
envelope(odd 12345 "[\"a\",\"b\"]" "[[1,2]]")
envelope(odd_wide 12345 "[\"a\",\"b\",\"c\"]" "[[3,4,5]]")
set(busy "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":0,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":-1,\"error_info\":\"busy\"}}}")
# An envelope that breaks off after its head.
set(broken_odd "{\"message\":{\"head\":{\"type\":1,\"functionid\":12345,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"a\"],\"data\":[[1")

set(odd_error "rpjson decode: case.jsonl:1: function id 12345 is not in the schema; its rows are shown as they arrived (--untyped)\n")
set(choose "choose one with --function ID, or the columns with --fields")

# CSV, case by case: csv_case(<name> RC <status> OUT <stdout> ERR <stderr>
# [ARGS <arg>...] LINES <envelope>...) decodes the envelopes as JSON Lines.
# Without --fields the first envelope with fields sets the header; one of
# the same names in any order fills it by name; the rows of one of other
# names are left out, said at the first such envelope and at the end.
function(csv_case name)
  cmake_parse_arguments(PARSE_ARGV 1 CASE "" "RC;OUT;ERR" "ARGS;LINES")
  list(JOIN CASE_LINES "\n" lines)
  file(WRITE "${WORK}/case.jsonl" "${lines}\n")
  run_tool(run ARGS decode --format csv ${CASE_ARGS} case.jsonl)
  # The records end in CR LF; execute_process gives them as LF.
  string(REPLACE "\r\n" "\n" expected_out "${CASE_OUT}")
  expect_rc("csv: ${name}" run "${CASE_RC}")
  expect_equal("csv: ${name}: stdout" "${run_OUT}" "${expected_out}")
  expect_equal("csv: ${name}: stderr" "${run_ERR}" "${CASE_ERR}")
endfunction()

csv_case("an unknown function id first, order rows after" RC 1
  OUT "a,b\n1,2\n"
  ERR "${odd_error}\
rpjson decode: case.jsonl:2: function id 30010 (entrust_info) has other fields than the CSV header, which function id 12345 gave at case.jsonl:1: its rows are left out (choose the envelopes with --function or the columns with --fields)\n\
rpjson decode: a CSV holds rows of one set of fields: written, function id 12345 (1 envelope); left out, function ids 30010 (2 envelopes), 50001 (1 envelope); ${choose}\n"
  LINES "${odd}" "${prod}" "${unit}" "${prod}")
csv_case("the same names in another order" RC 0
  OUT "prod_code,levels\n600000,1\n000001,2\n" ERR ""
  LINES "${prod}" "${prod_swapped}")
csv_case("an error response is no other shape" RC 0
  OUT "investunit_id\n7\n8\n7\n8\n" ERR ""
  LINES "${busy}" "${unit}" "${busy}" "${unit}")
csv_case("more fields than the header" RC 1
  OUT "a,b\n1,2\n"
  ERR "rpjson decode: case.jsonl:2: function id 12345 has other fields than the CSV header, which function id 12345 gave at case.jsonl:1: its rows are left out (choose the envelopes with --function or the columns with --fields)\n\
rpjson decode: a CSV holds rows of one set of fields: written, function id 12345 (1 envelope); left out, function id 12345 (1 envelope); ${choose}\n"
  ARGS --untyped
  LINES "${odd}" "${odd_wide}")
csv_case("--fields gives the columns" RC 0
  OUT "levels,investunit_id\n1,\n,7\n,8\n"
  ERR "rpjson decode: case.jsonl:2: --fields names levels, which is not in \"fields\": shown empty\n\
rpjson decode: case.jsonl:1: --fields names investunit_id, which is not in \"fields\": shown empty\n"
  ARGS --fields levels,investunit_id
  LINES "${prod}" "${unit}")
csv_case("--function chooses one shape" RC 0
  OUT "prod_code,levels\n600000,1\n600000,1\n" ERR ""
  ARGS --function 30010
  LINES "${odd}" "${prod}" "${unit}" "${prod}" "${broken_odd}")

# The table format prints each envelope with its own columns: several
# shapes are no fault there.
file(WRITE "${WORK}/mixed.jsonl" "${prod}\n${unit}\n")
run_tool(table ARGS decode mixed.jsonl)
expect_rc("table of several shapes" table 0)
expect_contains("table of several shapes: first" "${table_OUT}" "prod_code  levels\n")
expect_contains("table of several shapes: second" "${table_OUT}" "investunit_id\n")
expect_equal("table of several shapes: stderr" "${table_ERR}" "")

# --function in every format: the output equals that of the input with
# the other envelopes blanked out (blank lines keep the sources' line
# numbers). An envelope of another function id is skipped even when it is
# not in the schema or breaks off after its head.
file(WRITE "${WORK}/capture.jsonl"
  "${odd}\n${prod}\n${unit}\n${busy}\n${prod_swapped}\n${broken_odd}\n")
file(WRITE "${WORK}/only_30010.jsonl" "\n${prod}\n\n\n${prod_swapped}\n\n")
file(WRITE "${WORK}/only_50001.jsonl" "\n\n${unit}\n${busy}\n\n\n")
foreach(format table records json rows csv)
  foreach(id 30010 50001)
    set(name "--function ${id}, --format ${format}")
    run_tool(chosen ARGS decode --format ${format} --function ${id} capture.jsonl)
    run_tool(blanked ARGS decode --format ${format} only_${id}.jsonl)
    string(REPLACE "only_${id}.jsonl" "capture.jsonl" blanked_OUT "${blanked_OUT}")
    expect_rc("${name}" chosen 0)
    expect_equal("${name}: stderr" "${chosen_ERR}" "")
    expect_equal("${name}: the chosen envelopes" "${chosen_OUT}" "${blanked_OUT}")
    expect_match("${name}: rows shown" "${chosen_OUT}" "600000|8")
  endforeach()
endforeach()
# Several ids, in one list or repeated; an id that no envelope has is said
# at the end, a warning; an envelope that is not JSON is an error still.
run_tool(listed ARGS decode --format rows --function 30010,50001 capture.jsonl)
run_tool(repeated ARGS decode --format rows --function 30010 --function=50001 capture.jsonl)
expect_rc("--function list" listed 0)
expect_equal("--function list: rows" "${listed_OUT}"
  "{\"source\":\"capture.jsonl:2\",\"row\":1,\"prod_code\":\"600000\",\"levels\":1}\n{\"source\":\"capture.jsonl:3\",\"row\":1,\"investunit_id\":7}\n{\"source\":\"capture.jsonl:3\",\"row\":2,\"investunit_id\":8}\n{\"source\":\"capture.jsonl:5\",\"row\":1,\"levels\":2,\"prod_code\":\"000001\"}\n")
expect_equal("--function repeated" "${repeated_OUT}" "${listed_OUT}")
foreach(strict "" "--strict")
  run_tool(absent ARGS decode --format rows ${strict} --function 30010,777 capture.jsonl)
  if(strict)
    expect_rc("--function id that no envelope has ${strict}" absent 1)
  else()
    expect_rc("--function id that no envelope has" absent 0)
  endif()
  expect_equal("--function id that no envelope has ${strict}: said" "${absent_ERR}"
    "rpjson decode: --function names 777, which no envelope has\n")
endforeach()
file(WRITE "${WORK}/garbled.jsonl" "${prod}\nnot json\n")
run_tool(garbled ARGS decode --format rows --function 30010 garbled.jsonl)
expect_rc("--function and a text that is not JSON" garbled 1)
expect_match("--function and a text that is not JSON: said" "${garbled_ERR}" "garbled.jsonl:2")

# Usage errors: a function id is a decimal integer of the head's range.
foreach(bad "x" "12x" "1,,2" "1," "" "1.5" "2147483648" "-2147483649" "-" "+1")
  run_tool(usage ARGS decode "--function=${bad}" capture.jsonl)
  expect_rc("--function '${bad}'" usage 2)
  expect_contains("--function '${bad}': said" "${usage_ERR}"
    "--function takes function ids (integers) separated by commas")
  expect_equal("--function '${bad}': no output" "${usage_OUT}" "")
endforeach()
run_tool(extremes ARGS decode --format rows --function=-2147483648,2147483647,30010 capture.jsonl)
expect_rc("--function at the ends of the range" extremes 0)
expect_contains("--function at the ends of the range: said" "${extremes_ERR}"
  "--function names -2147483648, which no envelope has\n")

# Head members as --fields columns, in every format that shows columns.
set(head_fields "@source,@functionid,@struct,@type,@user,@timestamp,@count,@index,@guid,@error_no,@error_info,@row,investunit_id")
file(WRITE "${WORK}/unit.jsonl" "${busy}\n${unit}\n")
run_tool(rows ARGS decode --format rows --fields "${head_fields}" unit.jsonl)
expect_rc("head members, rows" rows 0)
expect_equal("head members, rows" "${rows_OUT}"
  "{\"source\":\"unit.jsonl:2\",\"row\":1,\"@source\":\"unit.jsonl:2\",\"@functionid\":50001,\"@struct\":\"stock_capital\",\"@type\":1,\"@user\":\"u\",\"@timestamp\":\"t\",\"@count\":1,\"@index\":0,\"@guid\":\"g\",\"@error_no\":0,\"@error_info\":\"\",\"@row\":1,\"investunit_id\":7}\n{\"source\":\"unit.jsonl:2\",\"row\":2,\"@source\":\"unit.jsonl:2\",\"@functionid\":50001,\"@struct\":\"stock_capital\",\"@type\":1,\"@user\":\"u\",\"@timestamp\":\"t\",\"@count\":1,\"@index\":0,\"@guid\":\"g\",\"@error_no\":0,\"@error_info\":\"\",\"@row\":2,\"investunit_id\":8}\n")
expect_equal("head members, rows: stderr" "${rows_ERR}" "")
run_tool(csv ARGS decode --format csv --fields @source,@functionid,@row,investunit_id,levels mixed.jsonl)
expect_rc("head members, csv of several shapes" csv 0)
expect_equal("head members, csv of several shapes" "${csv_OUT}"
  "@source,@functionid,@row,investunit_id,levels\nmixed.jsonl:1,30010,1,,1\nmixed.jsonl:2,50001,1,7,\nmixed.jsonl:2,50001,2,8,\n")
run_tool(table ARGS decode --fields @functionid,@user,investunit_id,@row unit.jsonl)
expect_rc("head members, table" table 0)
expect_contains("head members, table: numbers right-aligned" "${table_OUT}"
  "@functionid  @user  investunit_id  @row\n-----------  -----  -------------  ----\n      50001  u                  7     1\n      50001  u                  8     2\n")
run_tool(records ARGS decode --format records --fields @guid,investunit_id unit.jsonl)
expect_rc("head members, records" records 0)
expect_contains("head members, records" "${records_OUT}"
  "row 2\n@guid          g\ninvestunit_id  8\n")
run_tool(json ARGS decode --format json --fields @row,investunit_id unit.jsonl)
expect_contains("head members, json rows" "${json_OUT}"
  "\"rows\":[{\"@row\":1,\"investunit_id\":7},{\"@row\":2,\"investunit_id\":8}]}")
# A field whose name starts with @ is named with @@; beside the head member
# of that name, its JSON key is "field:@source".
envelope(at 12345 "[\"@source\",\"b\"]" "[[\"f\",1]]")
file(WRITE "${WORK}/at.json" "${at}")
run_tool(at ARGS decode --untyped --format rows --fields @@source,@source,b at.json)
expect_rc("a field named @source" at 0)
expect_equal("a field named @source" "${at_OUT}"
  "{\"source\":\"at.json:1\",\"row\":1,\"field:@source\":\"f\",\"@source\":\"at.json:1\",\"b\":1}\n")
run_tool(at_csv ARGS decode --untyped --format csv --fields @@source,b at.json)
expect_equal("a field named @source, csv" "${at_csv_OUT}" "@source,b\nf,1\n")
# An @ name that is no head member is a usage error.
foreach(bad "@nothing" "@" "@Functionid" "@rows")
  run_tool(usage ARGS decode "--fields=investunit_id,${bad}" unit.jsonl)
  expect_rc("--fields ${bad}" usage 2)
  expect_contains("--fields ${bad}: said" "${usage_ERR}"
    "which is no head member (@source, @functionid, @struct, @type, @user, @timestamp, @count, @index, @guid, @error_no, @error_info, @row); a field whose name starts with @ is named with @@")
endforeach()

# Names that no envelope has are said once, at the end, as warnings; the
# head members are in every envelope, and a field named as one hints it.
set(said "rpjson decode: --fields names")
foreach(case
    "head members are carried|@functionid,@source,investunit_id|"
    "a head member named as a field|functionid,investunit_id|${said} functionid, which no envelope has; did you mean @functionid?"
    "case and white space| Source ,investunit_id|${said} \" Source \", which no envelope has; did you mean @source?"
    "a field that is named with @@|@@investunit_id,investunit_id|${said} @@investunit_id, which no envelope has; did you mean investunit_id?"
    "a slip of a field|@row,investunit_ids|${said} investunit_ids, which no envelope has; did you mean investunit_id?")
  string(REGEX MATCH "^([^|]*)[|]([^|]*)[|](.*)$" parts "${case}")
  set(name "${CMAKE_MATCH_1}")
  set(fields "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  foreach(format csv rows table records)
    run_tool(run ARGS decode --strict --format ${format} "--fields=${fields}" unit.jsonl unit.jsonl)
    if(expected STREQUAL "")
      expect_rc("--fields: ${name}, ${format}" run 0)
      expect_equal("--fields: ${name}, ${format}" "${run_ERR}" "")
    else()
      expect_rc("--fields: ${name}, ${format}" run 1)
      expect_equal("--fields: ${name}, ${format}" "${run_ERR}" "${expected}\n")
    endif()
  endforeach()
endforeach()

# Envelopes of ten sets of columns of one function id (more than are kept
# for the next envelope that has the same), each followed by one of another,
# then again in the reverse order (the sets last seen are found kept, the
# first ones have been replaced): every envelope is shown with its own
# columns and says the warnings of its columns (a "fields" element that is
# not a string, at every such envelope), and the fields that the schema
# lacks are said once each.
set(lines "")
set(expected_rows "")
set(expected_err "")
set(line 0)
foreach(round 0 1)
  if(round EQUAL 0)
    set(sets 0 1 2 3 4 5 6 7 8 9)
  else()
    set(sets 9 8 7 6 5 4 3 2 1 0)
  endif()
  foreach(k IN LISTS sets)
    math(EXPR odd "${k} % 2")
    if(odd)
      envelope(shape 30010 "[\"levels\",7,\"prod_code\",\"extra${k}\"]" "[[${k},0,\"p${k}\",\"x\"]]")
      set(row "\"levels\":${k},\"prod_code\":\"p${k}\"")
    else()
      envelope(shape 30010 "[\"prod_code\",\"levels\",\"extra${k}\"]" "[[\"p${k}\",${k},\"x\"]]")
      set(row "\"prod_code\":\"p${k}\",\"levels\":${k}")
    endif()
    math(EXPR unit_no "${round} * 100 + ${k}")
    envelope(other 50001 "[\"investunit_id\"]" "[[${unit_no}]]")
    string(APPEND lines "${shape}\n${other}\n")
    math(EXPR at "${line} + 1")
    math(EXPR next "${line} + 2")
    string(APPEND expected_rows "{\"source\":\"mix.jsonl:${at}\",\"row\":1,${row}}\n")
    string(APPEND expected_rows "{\"source\":\"mix.jsonl:${next}\",\"row\":1,\"investunit_id\":${unit_no}}\n")
    if(odd)
      string(APPEND expected_err "rpjson decode: mix.jsonl:${at}: \"fields\" element 2 is not a string; its values are not decoded\n")
    endif()
    if(round EQUAL 0)
      string(APPEND expected_err "rpjson decode: mix.jsonl:${at}: function id 30010 (entrust_info): fields not in the schema, not decoded: extra${k}\n")
    endif()
    set(line ${next})
  endforeach()
endforeach()
file(WRITE "${WORK}/mix.jsonl" "${lines}")
foreach(jobs 1 3)
  run_tool(run ARGS decode --format rows --warnings=all -j ${jobs} mix.jsonl)
  expect_rc("interleaved columns, -j ${jobs}" run 0)
  expect_equal("interleaved columns, -j ${jobs}: stdout" "${run_OUT}" "${expected_rows}")
  expect_equal("interleaved columns, -j ${jobs}: stderr" "${run_ERR}" "${expected_err}")
endforeach()

finish()
