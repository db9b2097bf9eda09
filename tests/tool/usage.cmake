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
usage_case("bad format" "--format takes table, records, json, rows or csv, not 'xml'" decode --format xml)
usage_case("bad warnings" "--warnings takes summary, all or none, not 'some'" decode --warnings=some)
usage_case("warnings without a value" "option '--warnings' needs a value" decode --warnings)
usage_case("empty field name" "--fields takes names separated by commas" decode --fields a,,b)
usage_case("flag with value" "option '--raw' takes no value" decode --raw=yes)
usage_case("schema, two arguments" "give at most one" schema 1 2)
usage_case("guid argument" "unexpected argument 'x'" guid x)
usage_case("check option" "rpjson check: unknown option '--colour'" check --colour)
usage_case("md5 option" "rpjson md5: unknown option '--base64'" md5 --base64)
# Short options: a dash and a letter. Unknown ones are usage errors, not
# file names; "-" and a dash before a digit stay operands.
usage_case("unknown short option" "rpjson md5: unknown option '-x'" md5 -x sums)
usage_case("decode short option" "rpjson decode: unknown option '-f'" decode -f json x.json)
usage_case("check short option" "rpjson check: unknown option '-l'" check -l x.json)
usage_case("grouped short options" "rpjson md5: unknown option '-y'" md5 -cy sums)
usage_case("check-mode option alone" "the --quiet option is meaningful only when verifying checksums"
  md5 --quiet x)
usage_case("pack without fields" "give the field names with --fields, or a CSV file with --csv"
  pack --function-id 1 1,2)
usage_case("help of nothing" "unknown command 'nope'" help nope)
usage_case("--help of nothing" "unknown command 'nope'" --help nope)
usage_case("--version with an argument" "rpjson version: unexpected argument 'x'" --version x)
usage_case("field named twice" "rpjson decode: --fields names a twice" decode --fields a,b,a x.json)

run_tool(negative ARGS pack --function-id 1 --timestamp t --guid g --fields a,b -5,x)
expect_rc("a dash and a digit is an operand" negative 0)
expect_contains("a dash and a digit is an operand" "${negative_OUT}" "[\"-5\",\"x\"]")
run_tool(after_dashes ARGS md5 -- -x)
expect_equal("after --, -x is a file" "${after_dashes_ERR}" "rpjson md5: -x: No such file or directory\n")

# Every diagnostic names the tool and the command.
foreach(case "check missing.json" "md5 missing.bin" "md5 -c missing.md5" "schema 4242"
             "pack --function-id 1 --fields a,b 1")
  separate_arguments(args UNIX_COMMAND "${case}")
  run_tool(run ARGS ${args})
  list(GET args 0 command)
  expect_match("prefix: ${case}" "${run_ERR}" "^rpjson ${command}: [^\n]+\n$")
endforeach()

# Every command checks its writes: a full disk is an error, not silence.
if(NOT EMULATOR AND EXISTS /dev/full)
  file(WRITE "${WORK}/sums" "d41d8cd98f00b204e9800998ecf8427e  sums.empty\n")
  file(WRITE "${WORK}/sums.empty" "")
  foreach(case "md5 sums" "md5 -c sums" "check sums.json" "schema" "schema 50010"
               "pack --function-id 1 --fields=" "guid" "version" "help" "decode order_stream.json"
               "decode --format json order_stream.json")
    separate_arguments(args UNIX_COMMAND "${case}")
    configure_file("${EXAMPLES}/order_stream.json" "${WORK}/order_stream.json" COPYONLY)
    file(WRITE "${WORK}/sums.json" "{}")
    run_tool(full OUTPUT /dev/full ARGS ${args})
    list(GET args 0 command)
    expect_rc("full disk: ${case}" full 1)
    expect_equal("full disk: ${case}" "${full_ERR}" "rpjson ${command}: cannot write the output\n")
  endforeach()
endif()

# Help for every command, from `help NAME` and from `NAME --help` alike.
# Each ends with its exit statuses, a failed write among those of status 1
# (as the full disk cases above show).
foreach(command decode schema pack check md5 guid version help)
  run_tool(help ARGS help ${command})
  expect_rc("help ${command}" help 0)
  expect_match("help ${command}" "${help_OUT}" "^usage: rpjson ${command}")
  string(REGEX REPLACE "[ \n]+" " " help_flat "${help_OUT}")
  expect_match("help ${command}: exit status" "${help_flat}"
    " Exit status: 0 [^:]*, 1 [^:]* the output cannot be written, 2 on a usage error\\. $")
  run_tool(flag ARGS ${command} --help)
  expect_equal("${command} --help" "${flag_OUT}" "${help_OUT}")
  run_tool(short ARGS ${command} -h)
  expect_equal("${command} -h" "${short_OUT}" "${help_OUT}")
  run_tool(dashed ARGS --help ${command})
  expect_equal("--help ${command}" "${dashed_OUT}" "${help_OUT}")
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
