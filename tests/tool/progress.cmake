# The progress line on a terminal (script(1) gives one, 80 columns wide): a
# long input name is shortened from its start so that the figures stay
# whole, and Ctrl-C takes the line off the terminal before the tool ends.
# Skipped under an emulator and without script(1) and sh.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

if(EMULATOR OR NOT SCRIPT)
  message(STATUS "skipped: no terminal for the tool in this build")
  finish()
  return()
endif()

# An input whose second envelope comes after more than a second, with enough
# rows (64 and more) for the line to be drawn.
function(envelope var data)
  set(head "\"head\":{\"type\":1,\"functionid\":30010,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"}")
  set(${var} "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"levels\"],\"data\":${data}}}}" PARENT_SCOPE)
endfunction()
set(rows "[1]")
foreach(i RANGE 300)
  string(APPEND rows ",[1]")
endforeach()
envelope(first "[[1]]")
envelope(many "[${rows}]")
file(WRITE "${WORK}/first.jsonl" "${first}\n")
file(WRITE "${WORK}/many.jsonl" "${many}\n")

find_program(SH sh)
find_program(MKFIFO mkfifo)
find_program(TIMEOUT timeout)
if(NOT SH OR NOT MKFIFO OR NOT TIMEOUT)
  message(STATUS "skipped: no sh, mkfifo or timeout")
  finish()
  return()
endif()

# A name longer than the terminal (a FIFO, so that the input takes more than
# a second): the line keeps every figure and the end of the name, and is no
# wider than 79 columns.
set(long_dir "a-directory-whose-name-is-long-enough-to-fill-most-of-a-terminal-line-by-itself")
file(MAKE_DIRECTORY "${WORK}/${long_dir}")
execute_process(
  COMMAND "${SCRIPT}" -qec "stty cols 80; mkfifo '${long_dir}/input.jsonl'; (cat first.jsonl; sleep 1.3; cat many.jsonl) > '${long_dir}/input.jsonl' & '${TOOL}' decode --format rows '${long_dir}/input.jsonl' > long.out; wait" /dev/null
  WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE tty_out RESULT_VARIABLE tty_rc)
expect_equal("long name: status" "${tty_rc}" "0")
expect_match("long name: figures kept" "${tty_out}"
  "\r\\.\\.\\.[^\r]*/input\\.jsonl: [0-9.]+ MB, [0-9]+ envelopes?, [0-9]+ rows?, [0-9.]+ MB/s")
string(REPLACE "\r" "\n" drawn "${tty_out}")
string(REPLACE "\n" ";" drawn "${drawn}")
foreach(piece IN LISTS drawn)
  string(LENGTH "${piece}" width)
  if(width GREATER 79)
    fail("long name: width" "a line of ${width} columns: ${piece}")
  endif()
endforeach()

# Ctrl-C (SIGINT, sent by timeout(1) while the tool waits for more input)
# with the line shown: the line is erased before the tool ends.
execute_process(
  COMMAND "${SCRIPT}" -qec "stty cols 80; (cat first.jsonl; sleep 1.3; cat many.jsonl; sleep 4) | '${TIMEOUT}' -s INT 3 '${TOOL}' decode --format rows > interrupted.out; echo \"status $?\"" /dev/null
  WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE tty_out RESULT_VARIABLE tty_rc)
expect_match("interrupt: line shown" "${tty_out}" "<stdin>: [0-9.]+ MB, ")
expect_match("interrupt: line erased" "${tty_out}" "/s\r +\r\r?\n?status 124")

finish()
