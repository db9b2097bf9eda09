# A response of LARGE_MB megabytes decodes in one go: every row comes out,
# in order, with the same values as a small response gives.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

file(READ "${EXAMPLES}/order_stream.json" example)
# The example's fields and its first data row.
string(REGEX MATCH "\"fields\":\\[[^]]*\\]" fields "${example}")
string(REGEX MATCH "\n\\[1001,[^\n]*\\]" row "${example}")
string(STRIP "${row}" row)
string(LENGTH "${row}" row_length)
math(EXPR rows "${LARGE_MB} * 1024 * 1024 / (${row_length} + 1)")

# append_repeated(<file> <text> <count>): appends <text> <count> times, a
# block of at most 1000 at a time, so that no string of the whole size is
# ever built (CMake keeps several copies of a large string).
function(append_repeated file text count)
  string(REPEAT "${text}" 1000 block)
  math(EXPR blocks "${count} / 1000")
  math(EXPR rest "${count} % 1000")
  if(blocks GREATER 0)
    foreach(i RANGE 1 ${blocks})
      file(APPEND "${file}" "${block}")
    endforeach()
  endif()
  if(rest GREATER 0)
    string(REPEAT "${text}" ${rest} tail)
    file(APPEND "${file}" "${tail}")
  endif()
endfunction()

math(EXPR others "${rows}")
math(EXPR rows "${rows} + 1")
set(head "\"head\":{\"type\":2,\"functionid\":50010,\"user\":\"u\",\"timestamp\":\"t\",\"count\":${rows},\"index\":0,\"guid\":\"g\"}")
file(WRITE "${WORK}/large.json"
  "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",${fields},\"data\":[")
append_repeated("${WORK}/large.json" "${row}," ${others})
file(APPEND "${WORK}/large.json" "${row}]}}}")
file(SIZE "${WORK}/large.json" size)
message(STATUS "large.json: ${size} bytes, ${rows} rows")

# The small response's first row, decoded, is what every row must give:
# one JSON object for the envelope, its rows in "rows".
run_tool(small ARGS decode --format json "${EXAMPLES}/order_stream.json")
# Standard output is binary on Windows too: lines end in LF alone.
string(REGEX MATCH "\"rows\":\\[({[^}]*})" unused "${small_OUT}")
set(expected_row "${CMAKE_MATCH_1}")
# Written to a file piece by piece, like the message.
file(WRITE "${WORK}/large.expected" "{\"source\":\"large.json:1\",\"functionid\":50010,\"struct\":\"order_stream_local\",\"type\":2,\"user\":\"u\",\"timestamp\":\"t\",\"count\":${rows},\"index\":0,\"guid\":\"g\",\"error_no\":0,\"error_info\":\"\",\"rows\":[")
append_repeated("${WORK}/large.expected" "${expected_row}," ${others})
file(APPEND "${WORK}/large.expected" "${expected_row}]}\n")
file(MD5 "${WORK}/large.expected" expected_md5)
file(REMOVE "${WORK}/large.expected")

string(TIMESTAMP start "%s")
execute_process(COMMAND ${TOOL_COMMAND} decode --format json large.json
  WORKING_DIRECTORY "${WORK}" OUTPUT_FILE "${WORK}/large.out" ERROR_VARIABLE err
  RESULT_VARIABLE rc)
string(TIMESTAMP end "%s")
math(EXPR seconds "${end} - ${start}")
message(STATUS "decode --format json: ${seconds} s")
expect_equal("large: status" "${rc}" "0")
expect_equal("large: stderr" "${err}" "")
file(MD5 "${WORK}/large.out" actual_md5)
expect_equal("large: every row" "${actual_md5}" "${expected_md5}")

# The table form too: its last line is the last row.
execute_process(COMMAND ${TOOL_COMMAND} decode large.json
  WORKING_DIRECTORY "${WORK}" OUTPUT_FILE "${WORK}/large.txt" ERROR_VARIABLE err
  RESULT_VARIABLE rc)
expect_equal("large table: status" "${rc}" "0")
file(SIZE "${WORK}/large.txt" table_size)
if(table_size LESS size)
  fail("large table" "${table_size} bytes of table for ${size} bytes of message")
endif()
file(REMOVE "${WORK}/large.json" "${WORK}/large.out" "${WORK}/large.txt")

finish()
