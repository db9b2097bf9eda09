# Usage errors give status 2 and a short usage line on standard error; help
# and version go to standard output; guid prints a new GUID.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

# usage_case(<name> <expected stderr part> <args>...)
function(usage_case name part)
  run_tool(run ARGS ${ARGN})
  expect_rc("${name}" run 2)
  expect_contains("${name}" "${run_ERR}" "${part}")
  expect_contains("${name}: usage line" "${run_ERR}" "usage: rpjson")
  expect_equal("${name}: nothing on stdout" "${run_OUT}" "")
endfunction()

usage_case("no command" "usage: rpjson COMMAND")
usage_case("unknown command" "rpjson: unknown command 'decrypt'" decrypt)
usage_case("unknown option" "rpjson decode: unknown option '--colour'" decode --colour x.json)
usage_case("missing value" "rpjson decode: option '--schema' needs a value" decode --schema)
usage_case("bad format" "--format takes table or json, not 'xml'" decode --format xml)
usage_case("flag with value" "option '--raw' takes no value" decode --raw=yes)
usage_case("schema, two arguments" "give at most one" schema 1 2)
usage_case("guid argument" "unexpected argument 'x'" guid x)
usage_case("check option" "unknown option '--lines'" check --lines)
usage_case("md5 option" "unknown option '--binary'" md5 --binary)
usage_case("help of nothing" "unknown command 'nope'" help nope)

# Help for every command, from `help NAME` and from `NAME --help` alike.
foreach(command decode schema pack check md5 guid version help)
  run_tool(help ARGS help ${command})
  expect_rc("help ${command}" help 0)
  expect_match("help ${command}" "${help_OUT}" "^usage: rpjson ${command}")
  run_tool(flag ARGS ${command} --help)
  expect_equal("${command} --help" "${flag_OUT}" "${help_OUT}")
  run_tool(short ARGS ${command} -h)
  expect_equal("${command} -h" "${short_OUT}" "${help_OUT}")
endforeach()
run_tool(overview ARGS --help)
expect_rc("overview" overview 0)
foreach(command decode schema pack check md5 guid version help)
  expect_match("overview lists ${command}" "${overview_OUT}" "\n  ${command} +[a-z]")
endforeach()
run_tool(plain ARGS help)
expect_equal("help alone" "${plain_OUT}" "${overview_OUT}")

# The version is the project's.
run_tool(version ARGS version)
expect_equal("version" "${version_OUT}" "rpjson ${VERSION}\n")
run_tool(dashed ARGS --version)
expect_equal("--version" "${dashed_OUT}" "rpjson ${VERSION}\n")

# A new GUID each time, in braces.
run_tool(a ARGS guid)
run_tool(b ARGS guid)
expect_match("guid" "${a_OUT}"
  "^{[0-9A-F]+-[0-9A-F][0-9A-F][0-9A-F][0-9A-F]-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+}\n$")
string(LENGTH "${a_OUT}" length)
expect_equal("guid length" "${length}" "39")
if(a_OUT STREQUAL b_OUT)
  fail("guid" "two calls gave the same GUID ${a_OUT}")
endif()

finish()
