# Standard input carries the bytes unchanged, on Windows too: no CR LF to LF
# translation and no end of input at a 0x1A byte (a text-mode stream would
# do both). md5 - must see the file's digest; check - and decode - must see
# the byte after the envelope.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

string(ASCII 26 eof)
file(WRITE "${WORK}/crlf.bin" "line one\r\nline two\r\n${eof}after the 0x1A byte\r\n")
file(MD5 "${WORK}/crlf.bin" digest)
foreach(operand IN ITEMS "" "-")
  run_tool(md5 INPUT "${WORK}/crlf.bin" ARGS md5 ${operand})
  expect_rc("md5 '${operand}'" md5 0)
  expect_equal("md5 '${operand}'" "${md5_OUT}" "${digest}  -\n")
endforeach()

# An envelope with CR LF line ends is fine; a 0x1A after it is a value
# after the root, which the library refuses: check reads one text, decode a
# stream of them, where the 0x1A starts the next.
file(READ "${EXAMPLES}/order_stream.json" envelope)
string(REPLACE "\n" "\r\n" envelope "${envelope}")
file(WRITE "${WORK}/envelope.json" "${envelope}")
file(WRITE "${WORK}/envelope_eof.json" "${envelope}${eof}\r\n")
foreach(command check decode)
  run_tool(good INPUT "${WORK}/envelope.json" ARGS ${command} -)
  expect_rc("${command} - with CR LF" good 0)
  run_tool(bad INPUT "${WORK}/envelope_eof.json" ARGS ${command} -)
  expect_rc("${command} - with 0x1A" bad 1)
  if(command STREQUAL "check")
    expect_contains("${command} - with 0x1A" "${bad_ERR}"
      "The document root must not be followed by other values.")
  else()
    string(REGEX MATCHALL "\n" envelope_lines "${envelope}")
    list(LENGTH envelope_lines after)
    math(EXPR after "${after} + 1")
    expect_contains("${command} - with 0x1A" "${bad_ERR}" "<stdin>:${after}:1: Invalid value.")
  endif()
endforeach()

finish()
