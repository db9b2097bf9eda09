# Helpers for the tool's test scripts (cmake -P). Each script gets
#   TOOL      the rpjson executable
#   EXAMPLES  the examples/ folder
#   EXPECTED  tests/tool/expected
#   DATA      tests/tool/data
#   WORK      a scratch folder of its own
#   EMULATOR  what runs the tool in a cross build (empty otherwise)
#   LOG_DIR   the folder whose Log/ holds the library's daily logs
#   SANITIZE  the sanitizers the build uses (empty for none)
#   CXX       the C++ compiler of the build, for generated code (empty in a
#             cross build)
#   DECOMPRESS the compressed formats the tool reads as they are: "gzip",
#             "zstd", both separated by a comma, or empty
# and fails with a message naming the case when a check does not hold.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# The command that runs the tool: through the emulator in a cross build.
set(TOOL_COMMAND ${EMULATOR} "${TOOL}")

# run_tool(<prefix> [INPUT <file>] [OUTPUT <file>] ARGS <arg>...)
# Runs the tool; sets <prefix>_OUT, <prefix>_ERR and <prefix>_RC (_OUT is
# empty with OUTPUT, which sends standard output to the file). Line ends
# are compared as line feeds: a Windows console writes CR LF.
function(run_tool prefix)
  cmake_parse_arguments(PARSE_ARGV 1 RUN "" "INPUT;OUTPUT" "ARGS")
  set(input_option)
  if(DEFINED RUN_INPUT)
    set(input_option INPUT_FILE "${RUN_INPUT}")
  endif()
  set(output_option OUTPUT_VARIABLE out)
  if(DEFINED RUN_OUTPUT)
    set(output_option OUTPUT_FILE "${RUN_OUTPUT}")
    set(out "")
  endif()
  execute_process(COMMAND ${TOOL_COMMAND} ${RUN_ARGS}
    ${input_option} ${output_option}
    WORKING_DIRECTORY "${WORK}"
    ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(EMULATOR)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REPLACE "\r\n" "\n" err "${err}")
  endif()
  set(${prefix}_OUT "${out}" PARENT_SCOPE)
  set(${prefix}_ERR "${err}" PARENT_SCOPE)
  set(${prefix}_RC "${rc}" PARENT_SCOPE)
endfunction()

# Checks are functions, not macros: a macro would re-read the backslashes of
# the texts it compares as escapes.
function(fail case message)
  message(SEND_ERROR "[${case}] ${message}")
  set_property(GLOBAL APPEND PROPERTY RPJSON_TOOL_TEST_FAILURES "${case}")
endfunction()

function(expect_rc case prefix expected)
  if(NOT "${${prefix}_RC}" STREQUAL "${expected}")
    fail("${case}" "exit status ${${prefix}_RC}, expected ${expected}\nstdout:\n${${prefix}_OUT}\nstderr:\n${${prefix}_ERR}")
  endif()
endfunction()

function(expect_equal case actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    fail("${case}" "got:\n${actual}\nexpected:\n${expected}")
  endif()
endfunction()

# The text must equal the file tests/tool/expected/<name>.
function(expect_file case actual name)
  file(READ "${EXPECTED}/${name}" expected_text)
  if(NOT "${actual}" STREQUAL "${expected_text}")
    file(WRITE "${WORK}/${name}.actual" "${actual}")
    fail("${case}" "output differs from ${EXPECTED}/${name}; got ${WORK}/${name}.actual:\n${actual}")
  endif()
endfunction()

function(expect_contains case text part)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    fail("${case}" "expected to find\n  ${part}\nin\n${text}")
  endif()
endfunction()

function(expect_lacks case text part)
  string(FIND "${text}" "${part}" at)
  if(NOT at EQUAL -1)
    fail("${case}" "did not expect\n  ${part}\nin\n${text}")
  endif()
endfunction()

function(expect_match case text regex)
  if(NOT "${text}" MATCHES "${regex}")
    fail("${case}" "expected a match of\n  ${regex}\nin\n${text}")
  endif()
endfunction()

# count_log_records(<var> <regex>): how many times <regex> occurs in the
# library's daily logs under LOG_DIR. Other tests may write to the same logs
# meanwhile, so a test counts the records of a field name of its own.
function(count_log_records var regex)
  file(GLOB logs "${LOG_DIR}/Log/*.log")
  set(count 0)
  foreach(log IN LISTS logs)
    file(READ "${log}" log_text)
    string(REGEX MATCHALL "${regex}" records "${log_text}")
    list(LENGTH records found)
    math(EXPR count "${count} + ${found}")
  endforeach()
  set(${var} ${count} PARENT_SCOPE)
endfunction()

function(finish)
  get_property(failures GLOBAL PROPERTY RPJSON_TOOL_TEST_FAILURES)
  list(LENGTH failures count)
  if(count GREATER 0)
    message(FATAL_ERROR "${count} check(s) failed")
  endif()
endfunction()
