# When memory runs out, the tool says so and exits with status 1; it never
# dies of a signal. `decode`, `check` and `check --lines` run on an envelope
# holding one 32 MiB string under address-space limits (ulimit -v) from
# about one copy of that string to several: each run either succeeds or
# names the input with "out of memory", and the small limits do run out.
# Where the limit cannot be set reliably the test is skipped: under the
# sanitizers (ASan reserves terabytes of address space), under an emulator,
# on a Windows host and where sh has no `ulimit -v`.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

if(SANITIZE OR EMULATOR OR CMAKE_HOST_WIN32)
  message(STATUS "skipped: no reliable address-space limit in this build")
  return()
endif()
find_program(SH sh)
if(NOT SH)
  message(STATUS "skipped: no sh")
  return()
endif()

# run_limited(<prefix> <megabytes> <arg>...): the tool under that limit.
function(run_limited prefix megabytes)
  math(EXPR kilobytes "${megabytes} * 1024")
  execute_process(COMMAND "${SH}" -c "ulimit -v ${kilobytes} && exec \"$0\" \"$@\"" "${TOOL}" ${ARGN}
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(${prefix}_OUT "${out}" PARENT_SCOPE)
  set(${prefix}_ERR "${err}" PARENT_SCOPE)
  set(${prefix}_RC "${rc}" PARENT_SCOPE)
endfunction()

# The smallest limit must leave the tool room to start.
run_limited(start 40 version)
if(NOT start_RC STREQUAL "0")
  message(STATUS "skipped: the tool does not start under a 40 MiB limit (${start_RC}: ${start_ERR})")
  return()
endif()

string(REPEAT "x" 1048576 mebibyte)
string(REPEAT "${mebibyte}" 32 long)
set(mebibyte "")
file(WRITE "${WORK}/memory.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"${long}\",\"fields\":[\"investunit_id\"],\"data\":[[7]]}}}\n")
set(long "")

set(commands "decode --format rows" "check" "check --lines")
set(expected_outs "{\"source\":\"memory.json:1\",\"row\":1,\"investunit_id\":7}\n"
                  "memory.json: ok\n" "memory.json: ok, 1 line\n")
foreach(i RANGE 2)
  list(GET commands ${i} command)
  list(GET expected_outs ${i} expected_out)
  separate_arguments(args UNIX_COMMAND "${command}")
  list(GET args 0 name)
  set(ran_out FALSE)
  foreach(megabytes 40 56 72 88 104 136 200)
    set(case "${command} under ${megabytes} MiB")
    run_limited(run ${megabytes} ${args} memory.json)
    if(run_RC STREQUAL "0")
      expect_equal("${case}" "${run_OUT}" "${expected_out}")
    elseif(run_RC STREQUAL "1")
      expect_match("${case}" "${run_ERR}" "^rpjson ${name}: memory\\.json(:1)?: out of memory\n$")
      set(ran_out TRUE)
    else()
      fail("${case}" "exit status ${run_RC}, expected 0 or 1 (\"out of memory\")\n${run_ERR}")
    endif()
  endforeach()
  if(NOT ran_out)
    fail("${command}" "never ran out of memory: the limits do not test anything")
  endif()
endforeach()
file(REMOVE "${WORK}/memory.json")

finish()
