# Live input: envelopes that arrive on standard input one at a time (a pipe,
# `tail -f capture | rpjson decode`) are decoded and printed as each
# arrives, not once a buffer fills or the input ends. A script writes one
# envelope into a FIFO that is the tool's standard input, waits (up to 20 s)
# until the tool's output holds its row, and only then writes the second. Skipped under an emulator, on a Windows host and without sh and
# mkfifo.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

if(EMULATOR OR CMAKE_HOST_WIN32)
  message(STATUS "skipped: no FIFO for the tool in this build")
  return()
endif()
find_program(SH sh)
find_program(MKFIFO mkfifo)
if(NOT SH OR NOT MKFIFO)
  message(STATUS "skipped: no sh or mkfifo")
  return()
endif()

function(one_row_envelope var unit)
  set(${var}
    "{\"message\":{\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\"],\"data\":[[${unit}]]}}}"
    PARENT_SCOPE)
endfunction()
one_row_envelope(first 1)
one_row_envelope(second 2)
file(WRITE "${WORK}/first.json" "${first}\n")
file(WRITE "${WORK}/second.json" "${second}\n")
file(WRITE "${WORK}/live.sh" [=[
set -u
work="$1"; tool="$2"; shift 2
mkfifo "$work/live.fifo" || exit 3
"$tool" decode --format rows "$@" < "$work/live.fifo" > "$work/live.out" 2> "$work/live.err" &
pid=$!
exec 3> "$work/live.fifo"
cat "$work/first.json" >&3
i=0
while [ ! -s "$work/live.out" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
cp "$work/live.out" "$work/live.first"
cat "$work/second.json" >&3
exec 3>&-
wait $pid
]=])
# By default, and with threads: a read that gives less than a full buffer
# waits for what it gave to be printed.
foreach(jobs "" "-j;4")
  file(REMOVE "${WORK}/live.fifo" "${WORK}/live.out" "${WORK}/live.first")
  execute_process(COMMAND "${SH}" "${WORK}/live.sh" "${WORK}" "${TOOL}" ${jobs} RESULT_VARIABLE rc
    WORKING_DIRECTORY "${WORK}")
  string(REPLACE ";" " " shown "${jobs}")
  set(case "live input ${shown}")
  expect_equal("${case}: status" "${rc}" "0")
  file(READ "${WORK}/live.first" shown_first)
  expect_equal("${case}: the first envelope's row before the second is written"
    "${shown_first}" "{\"source\":\"<stdin>:1\",\"row\":1,\"investunit_id\":1}\n")
  file(READ "${WORK}/live.out" shown)
  expect_equal("${case}: both rows in the end" "${shown}"
    "{\"source\":\"<stdin>:1\",\"row\":1,\"investunit_id\":1}\n{\"source\":\"<stdin>:2\",\"row\":1,\"investunit_id\":2}\n")
endforeach()

finish()
