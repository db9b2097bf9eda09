# rpjson decode on bad inputs: each is reported on standard error with its
# name and the reason, the exit status is 1, and the other inputs (and the
# other lines of JSON Lines) are still decoded.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

set(head "\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"}")
set(body "\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\"],\"data\":[[7]]}")
set(good "{\"message\":{${head},${body}}}")
file(WRITE "${WORK}/good.json" "${good}")

# bad_case(<name> <text of bad.json> <expected line on standard error>)
function(bad_case name text expected)
  file(WRITE "${WORK}/bad.json" "${text}")
  run_tool(run ARGS decode bad.json)
  expect_rc("${name}" run 1)
  expect_equal("${name}" "${run_ERR}" "rpjson decode: ${expected}\n")
  expect_equal("${name}: nothing printed" "${run_OUT}" "")
endfunction()

bad_case("not json" "{\"message\":{${head},"
  "bad.json:1:108: the input ends here: truncated? (Missing a name for object member.)")
bad_case("trailing text" "${good} x"
  "bad.json:1:188: The document root must not be followed by other values.")
# The reasons are the row reader's own (RowsErrorText).
bad_case("array root" "[1,2]" "bad.json:1: not a response envelope")
bad_case("no message" "{\"reply\":{}}" "bad.json:1: not a response envelope")
bad_case("message not object" "{\"message\":5}" "bad.json:1: not a response envelope")
bad_case("no head" "{\"message\":{}}" "bad.json:1: no \"head\" object")
bad_case("no guid"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0},${body}}}"
  "bad.json:1: \"head\" has no \"guid\"")
bad_case("no body" "{\"message\":{${head}}}" "bad.json:1: no \"body\"")
bad_case("body not object" "{\"message\":{${head},\"body\":[1]}}" "bad.json:1: \"body\" is not an object")
bad_case("no error_info" "{\"message\":{${head},\"body\":{\"error_no\":0}}}"
  "bad.json:1: no \"error_info\"")
bad_case("no data" "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[]}}}"
  "bad.json:1: no \"data\" array")
bad_case("fields not array"
  "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":1,\"data\":[]}}}"
  "bad.json:1: no \"fields\" array")
# Envelopes that the schema cannot type are errors, shown untyped with a
# hint (the rows themselves are tested with decode).
function(untyped_case name text expected)
  file(WRITE "${WORK}/bad.json" "${text}")
  run_tool(run ARGS decode --format json bad.json)
  expect_rc("${name}" run 1)
  expect_equal("${name}" "${run_ERR}" "${expected}")
  expect_match("${name}: shown untyped" "${run_OUT}" "\"untyped\":true,")
endfunction()
untyped_case("unknown function id"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":12345,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},${body}}}"
  "rpjson decode: bad.json:1: function id 12345 is not in the schema; its rows are shown as they arrived (--untyped)\n")
untyped_case("function id not an integer"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":\"50001\",\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},${body}}}"
  "rpjson decode: bad.json:1: function id 0 is not in the schema; its rows are shown as they arrived (--untyped)\nrpjson decode: bad.json:1: head \"functionid\" is not an integer, stored as 0\n")
untyped_case("struct without fields"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":990001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},${body}}}"
  "rpjson decode: bad.json:1: function id 990001 (sys_auth) has no fields in the schema; its rows are shown as they arrived (--untyped)\n")

# A text that breaks off after its rows: the table is not printed, the
# rows of the streamed formats are, in an object that says so.
file(WRITE "${WORK}/broken.json" "${good} x")
run_tool(broken ARGS decode --format json broken.json)
expect_rc("broken off: json" broken 1)
expect_match("broken off: json" "${broken_OUT}" "\"rows\":\\[{\"investunit_id\":7}\\],\"complete\":false}\n$")
expect_equal("broken off: named" "${broken_ERR}"
  "rpjson decode: broken.json:1:188: The document root must not be followed by other values.\n")

# Nesting beyond the library's bound, deep enough that a recursive parse
# would exhaust the stack: named as such, and no crash.
string(REPEAT "[" 100000 open)
string(REPEAT "]" 100000 close)
bad_case("too deep" "{\"message\":{${head},${body},\"extra\":${open}${close}}}"
  "bad.json:1:704: Valid JSON, but nested deeper than the library's bound of 512 levels.")
bad_case("deep and broken" "{\"message\":{${head},${body},\"extra\":${open}}}"
  "bad.json:1:100194: Invalid value.")
bad_case("huge exponent" "{\"message\":{${head},${body},\"extra\":1e-99999999999}}"
  "bad.json:1:194: Valid JSON, but a number's exponent is beyond the library's bound of 999999999.")

# A NUL byte: the library would read only up to it, so the text is refused.
configure_file("${DATA}/embedded_nul.json" "${WORK}/bad.json" COPYONLY)
run_tool(nul ARGS decode bad.json)
expect_rc("nul" nul 1)
expect_match("nul" "${nul_ERR}" "^rpjson decode: bad.json:1:[0-9]+: NUL byte")

# An input without a text (empty, white space, blank lines) holds no
# envelope: nothing is printed and it is no error, in any format, from a file
# or from standard input, among good inputs too. (check, which asks whether an
# input is one JSON text, still refuses an empty one.)
file(WRITE "${WORK}/empty.json" "")
file(WRITE "${WORK}/spaces.json" " \t\r\n\n  ")
file(WRITE "${WORK}/blank.jsonl" "\n\r\n\n")
foreach(format table records json rows csv)
  run_tool(empty ARGS decode --strict --format ${format} empty.json spaces.json blank.jsonl)
  expect_rc("empty inputs, ${format}" empty 0)
  expect_equal("empty inputs, ${format}: stdout" "${empty_OUT}" "")
  expect_equal("empty inputs, ${format}: stderr" "${empty_ERR}" "")
endforeach()
set(stdin_inputs "${WORK}/empty.json" "${WORK}/spaces.json")
if(NOT EMULATOR AND EXISTS /dev/null)
  list(APPEND stdin_inputs /dev/null)
endif()
foreach(input IN LISTS stdin_inputs)
  run_tool(empty INPUT "${input}" ARGS decode)
  expect_rc("empty standard input ${input}" empty 0)
  expect_equal("empty standard input ${input}" "${empty_OUT}${empty_ERR}" "")
endforeach()
run_tool(among ARGS decode --format rows good.json empty.json spaces.json good.json)
expect_rc("empty inputs among good ones" among 0)
expect_equal("empty inputs among good ones" "${among_OUT}${among_ERR}"
  "{\"source\":\"good.json:1\",\"row\":1,\"investunit_id\":7}\n{\"source\":\"good.json:1\",\"row\":1,\"investunit_id\":7}\n")

# A missing input, a directory and a bad input among good ones: each named,
# the good ones still decoded.
run_tool(mixed ARGS decode --format rows missing.json good.json . good.json)
expect_rc("mixed inputs" mixed 1)
expect_equal("mixed inputs: good ones decoded" "${mixed_OUT}"
  "{\"source\":\"good.json:1\",\"row\":1,\"investunit_id\":7}\n{\"source\":\"good.json:1\",\"row\":1,\"investunit_id\":7}\n")
expect_contains("missing input" "${mixed_ERR}" "rpjson decode: missing.json: No such file or directory\n")
expect_contains("directory" "${mixed_ERR}" "rpjson decode: .: is a directory\n")

# JSON Lines with a truncated line and a blank line: the bad line is named
# by its line number, the next lines are decoded.
string(SUBSTRING "${good}" 0 60 truncated)
string(REPLACE "[[7]]" "[[8]]" eight "${good}")
file(WRITE "${WORK}/stream.jsonl" "${good}\n${truncated}\n\n${eight}\r\n")
run_tool(stream ARGS decode --format rows stream.jsonl)
expect_rc("truncated line" stream 1)
expect_equal("truncated line: others decoded" "${stream_OUT}"
  "{\"source\":\"stream.jsonl:1\",\"row\":1,\"investunit_id\":7}\n{\"source\":\"stream.jsonl:4\",\"row\":1,\"investunit_id\":8}\n")
expect_equal("truncated line named" "${stream_ERR}"
  "rpjson decode: stream.jsonl:2:61: the input ends here: truncated? (Missing a closing quotation mark in string.)\n")

# The first line truncated: still read as JSON Lines.
file(WRITE "${WORK}/stream.jsonl" "${truncated}\n${eight}\n")
run_tool(first ARGS decode --format rows stream.jsonl)
expect_rc("first line truncated" first 1)
expect_equal("first line truncated: rest decoded" "${first_OUT}"
  "{\"source\":\"stream.jsonl:2\",\"row\":1,\"investunit_id\":8}\n")
expect_match("first line truncated named" "${first_ERR}" "^rpjson decode: stream.jsonl:1:61: ")

# Lines held until a later line shows the input is JSON Lines keep their
# numbers, blank ones counted.
file(WRITE "${WORK}/stream.jsonl" "x\n\n{\"a\":\n${eight}\n")
run_tool(held ARGS decode --format rows stream.jsonl)
expect_rc("held lines" held 1)
expect_equal("held lines: the envelope" "${held_OUT}"
  "{\"source\":\"stream.jsonl:4\",\"row\":1,\"investunit_id\":8}\n")
expect_match("held lines: numbered" "${held_ERR}"
  "^rpjson decode: stream.jsonl:1:1: [^\n]*\nrpjson decode: stream.jsonl:3:[0-9]+: [^\n]*\n$")

# An envelope that is not an envelope, in JSON Lines, named by line.
file(WRITE "${WORK}/stream.jsonl" "${good}\n{\"x\":1}\n")
run_tool(notenv ARGS decode --format json stream.jsonl)
expect_rc("not an envelope line" notenv 1)
expect_equal("not an envelope line named" "${notenv_ERR}"
  "rpjson decode: stream.jsonl:2: not a response envelope\n")

# A schema file that does not load stops before any input is decoded.
file(WRITE "${WORK}/schema.json" "{\"functionid\": [1], \"struct_name\": [\"a\"],}")
run_tool(schema ARGS decode --schema schema.json good.json)
expect_rc("bad schema" schema 1)
expect_equal("bad schema named" "${schema_ERR}"
  "rpjson decode: schema.json:1:42: Missing a name for object member.\n")
expect_equal("bad schema: nothing decoded" "${schema_OUT}" "")
run_tool(noschema ARGS decode --schema nothing.json good.json)
expect_rc("missing schema" noschema 1)
expect_equal("missing schema named" "${noschema_ERR}" "rpjson decode: nothing.json: No such file or directory\n")

finish()
