# rpjson md5: RFC 1321 vectors, agreement with CMake's own MD5 and with
# md5sum (output format and `md5sum -c`), standard input, unreadable inputs.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

# RFC 1321, appendix A.5.
set(vectors
  "d41d8cd98f00b204e9800998ecf8427e="
  "0cc175b9c0f1b6a831c399e269772661=a"
  "900150983cd24fb0d6963f7d28e17f72=abc"
  "f96b697d7cb7938d525a2f31aaf161d0=message digest"
  "c3fcd3d76192e4007dfb496cca67e13b=abcdefghijklmnopqrstuvwxyz"
  "d174ab98d277d9f5a5611c2c9f419d9f=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
  "57edf4a22be3c955ac49da2e2107b67a=12345678901234567890123456789012345678901234567890123456789012345678901234567890")
set(i 0)
foreach(vector IN LISTS vectors)
  string(FIND "${vector}" "=" at)
  string(SUBSTRING "${vector}" 0 ${at} digest)
  math(EXPR start "${at} + 1")
  string(SUBSTRING "${vector}" ${start} -1 text)
  file(WRITE "${WORK}/v${i}" "${text}")
  run_tool(run ARGS md5 v${i})
  expect_rc("vector ${i}" run 0)
  expect_equal("vector ${i}" "${run_OUT}" "${digest}  v${i}\n")
  math(EXPR i "${i} + 1")
endforeach()

# Files of sizes around the 64-byte block and the tool's read chunk, one
# with every byte value, the examples: the same digests as CMake's MD5.
set(files "${DATA}/all_bytes.bin" "${DATA}/embedded_nul.json" "${EXAMPLES}/market_data.json"
          "${EXAMPLES}/order_stream.json")
foreach(size 55 56 63 64 65 119 120 65535 65536 65537 200000)
  string(RANDOM LENGTH ${size} RANDOM_SEED ${size} text)
  file(WRITE "${WORK}/r${size}" "${text}")
  list(APPEND files "${WORK}/r${size}")
endforeach()
run_tool(many ARGS md5 ${files})
expect_rc("many" many 0)
set(expected "")
foreach(f IN LISTS files)
  file(MD5 "${f}" digest)
  string(APPEND expected "${digest}  ${f}\n")
endforeach()
expect_equal("many: CMake's MD5" "${many_OUT}" "${expected}")

# Standard input is named "-".
run_tool(stdin INPUT "${EXAMPLES}/order_stream.json" ARGS md5)
file(MD5 "${EXAMPLES}/order_stream.json" digest)
expect_equal("stdin" "${stdin_OUT}" "${digest}  -\n")
run_tool(dash INPUT "${EXAMPLES}/order_stream.json" ARGS md5 -)
expect_equal("stdin as -" "${dash_OUT}" "${digest}  -\n")

# Unreadable inputs are named; the others are still digested.
run_tool(missing ARGS md5 missing.bin v0 .)
expect_rc("missing" missing 1)
expect_equal("missing: others digested" "${missing_OUT}" "d41d8cd98f00b204e9800998ecf8427e  v0\n")
expect_equal("missing: named" "${missing_ERR}"
  "missing.bin: No such file or directory\n.: is a directory\n")

# md5sum agrees, line for line and through `md5sum -c`, also for a name
# that md5sum escapes (on Windows a backslash separates folders).
if(MD5SUM)
  set(names v1 v2 r65537)
  if(NOT EMULATOR)
    file(WRITE "${WORK}/back\\slash" "x")
    list(APPEND names "back\\slash")
  endif()
  run_tool(ours ARGS md5 ${names})
  execute_process(COMMAND "${MD5SUM}" ${names} WORKING_DIRECTORY "${WORK}"
                  OUTPUT_VARIABLE theirs RESULT_VARIABLE rc)
  expect_equal("md5sum output" "${ours_OUT}" "${theirs}")
  file(WRITE "${WORK}/sums" "${ours_OUT}")
  execute_process(COMMAND "${MD5SUM}" -c sums WORKING_DIRECTORY "${WORK}"
                  OUTPUT_VARIABLE checked ERROR_VARIABLE errors RESULT_VARIABLE rc)
  expect_equal("md5sum -c" "${rc}" "0")
  expect_contains("md5sum -c" "${checked}" "r65537: OK")
endif()

finish()
