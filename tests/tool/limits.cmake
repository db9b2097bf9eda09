# The tool under the process limits that ulimit sets, run through sh:
#  - a file-size limit (ulimit -f): a write past it fails, and the tool
#    does not die of SIGXFSZ: output that cannot be written is reported as
#    such, and a log record that cannot be written is lost;
#  - an address-space limit (ulimit -v): memory that runs out is reported
#    as "out of memory" with status 1, never a crash.
# Skipped under an emulator, on a Windows host and where there is no sh;
# the address-space part under the sanitizers too (ASan reserves terabytes
# of address space).
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

if(EMULATOR OR CMAKE_HOST_WIN32)
  message(STATUS "skipped: no ulimit for the tool in this build")
  return()
endif()
find_program(SH sh)
if(NOT SH)
  message(STATUS "skipped: no sh")
  return()
endif()

# run_limited(<prefix> <ulimit option> <ulimit value> [OUTPUT <file>] ARGS <arg>...):
# the tool under that limit; like run_tool otherwise.
function(run_limited prefix option value)
  cmake_parse_arguments(PARSE_ARGV 3 RUN "" "OUTPUT" "ARGS")
  set(output_option OUTPUT_VARIABLE out)
  if(DEFINED RUN_OUTPUT)
    set(output_option OUTPUT_FILE "${RUN_OUTPUT}")
    set(out "")
  endif()
  execute_process(COMMAND "${SH}" -c "ulimit ${option} ${value} && exec \"$0\" \"$@\"" "${TOOL}" ${RUN_ARGS}
    WORKING_DIRECTORY "${WORK}" ${output_option} ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(${prefix}_OUT "${out}" PARENT_SCOPE)
  set(${prefix}_ERR "${err}" PARENT_SCOPE)
  set(${prefix}_RC "${rc}" PARENT_SCOPE)
endfunction()

# ---- File size ---------------------------------------------------------------
# No file may grow (ulimit -f 0). With --log, an envelope with a field that
# the schema lacks writes a log record (counted by a field name of this test's own):
# to a pipe the rows all come out and the record is lost; to a file the
# output fails, which is said, and the status is 1. Without the limit the
# same decode logs its record, so the log is really written to.
set(log_probe "tool_limits_log_probe")
file(WRITE "${WORK}/logged.json"
  "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"${log_probe}\"],\"data\":[[7,1]]}}}")
set(log_record "${log_probe}-->empty")
set(note "rpjson decode: logged.json:1: function id 50001 (stock_capital): fields not in the schema, not decoded: ${log_probe}\n")

count_log_records(before "${log_record}")
run_limited(piped -f 0 ARGS decode --log --format rows logged.json)
count_log_records(after "${log_record}")
expect_rc("file size limit, output to a pipe" piped 0)
expect_equal("file size limit, output to a pipe: rows" "${piped_OUT}"
  "{\"source\":\"logged.json:1\",\"row\":1,\"investunit_id\":7}\n")
expect_equal("file size limit, output to a pipe: stderr" "${piped_ERR}" "${note}")
expect_equal("file size limit: the log record is lost" "${after}" "${before}")

run_limited(filed -f 0 OUTPUT "${WORK}/out.txt" ARGS decode --log --format rows logged.json)
expect_rc("file size limit, output to a file" filed 1)
expect_equal("file size limit, output to a file: stderr" "${filed_ERR}"
  "${note}rpjson decode: cannot write the output\n")
file(SIZE "${WORK}/out.txt" out_size)
expect_equal("file size limit, output to a file: nothing written" "${out_size}" "0")

run_tool(unlimited ARGS decode --log --format rows logged.json)
count_log_records(logged "${log_record}")
math(EXPR written "${logged} - ${after}")
expect_equal("no limit: the log record is written" "${written}" "1")

# ---- Address space -------------------------------------------------------------
if(SANITIZE)
  message(STATUS "address-space limits skipped: no reliable limit under the sanitizers")
  finish()
  return()
endif()

# The smallest limit must leave the tool room to start.
run_limited(start -v 40960 ARGS version)
if(NOT start_RC STREQUAL "0")
  message(STATUS "address-space limits skipped: the tool does not start under 40 MiB (${start_RC}: ${start_ERR})")
  finish()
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
    math(EXPR kilobytes "${megabytes} * 1024")
    run_limited(run -v ${kilobytes} ARGS ${args} memory.json)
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
