# rpjson check: "NAME: ok" for texts the library accepts; for the others the
# line, the column and rapidjson's message, or a note on the library's bounds.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

run_tool(examples ARGS check "${EXAMPLES}/order_stream.json" "${EXAMPLES}/market_data.json")
expect_rc("examples" examples 0)
expect_equal("examples" "${examples_OUT}"
  "${EXAMPLES}/order_stream.json: ok\n${EXAMPLES}/market_data.json: ok\n")
run_tool(stdin INPUT "${EXAMPLES}/unknown_field.json" ARGS check)
expect_equal("stdin" "${stdin_OUT}" "<stdin>: ok\n")

# bad_text(<name> <text> <expected line on standard error>)
function(bad_text name text expected)
  file(WRITE "${WORK}/input.json" "${text}")
  run_tool(run ARGS check input.json)
  expect_rc("${name}" run 1)
  expect_equal("${name}" "${run_ERR}" "${expected}\n")
  expect_equal("${name}: nothing on stdout" "${run_OUT}" "")
endfunction()

bad_text("missing comma" "{\n  \"a\": 1,\n  \"b\": 2\n  \"c\": 3\n}"
  "input.json:4:3: Missing a comma or '}' after an object member.")
bad_text("empty" "" "input.json:1:1: The document is empty.")
bad_text("white space only" " \n\t" "input.json:2:2: The document is empty.")
bad_text("trailing comma" "[1,2,]" "input.json:1:6: Invalid value.")
bad_text("two roots" "{} {}" "input.json:1:4: The document root must not be followed by other values.")
bad_text("comment" "// note\n{}" "input.json:1:1: Invalid value.")
bad_text("unterminated string" "[\"abc"
  "input.json:1:6: Missing a closing quotation mark in string.")
bad_text("bad escape" "[\"a\\qb\"]" "input.json:1:4: Invalid escape character in string.")
bad_text("number too big" "[1e400]" "input.json:1:2: Number too big to be stored in double.")

# Valid JSON beyond the library's bounds: deep nesting (far beyond what a
# recursive parse survives) and a huge exponent.
string(REPEAT "[" 513 open)
string(REPEAT "]" 513 close)
bad_text("513 levels" "${open}${close}"
  "input.json:1:513: Valid JSON, but nested deeper than the library's bound of 512 levels.")
string(REPEAT "[" 512 open)
string(REPEAT "]" 512 close)
file(WRITE "${WORK}/input.json" "${open}${close}")
run_tool(deep_ok ARGS check input.json)
expect_equal("512 levels" "${deep_ok_OUT}" "input.json: ok\n")
string(REPEAT "{\"a\":" 200000 open)
string(REPEAT "}" 200000 close)
bad_text("200000 levels" "${open}1${close}"
  "input.json:1:2561: Valid JSON, but nested deeper than the library's bound of 512 levels.")
bad_text("200000 levels, broken" "${open}1"
  "input.json:1:1000002: Missing a comma or '}' after an object member.")
bad_text("huge exponent" "[0, 1.5e-1000000000]"
  "input.json:1:5: Valid JSON, but a number's exponent is beyond the library's bound of 999999999.")

# A NUL byte ends what the library reads; the text is refused.
configure_file("${DATA}/embedded_nul.json" "${WORK}/embedded_nul.json" COPYONLY)
run_tool(nul ARGS check embedded_nul.json)
expect_rc("nul" nul 1)
expect_equal("nul" "${nul_ERR}"
  "embedded_nul.json:1:187: NUL byte: a JSON text cannot hold one (the library reads only up to it).\n")

# Several inputs: each reported, the status is 1 if any failed.
file(WRITE "${WORK}/good.json" "{}")
file(WRITE "${WORK}/bad.json" "{")
run_tool(several ARGS check good.json bad.json missing.json good.json)
expect_rc("several" several 1)
expect_equal("several: ok ones" "${several_OUT}" "good.json: ok\ngood.json: ok\n")
expect_equal("several: bad ones" "${several_ERR}"
  "bad.json:1:2: Missing a name for object member.\nmissing.json: No such file or directory\n")

finish()
