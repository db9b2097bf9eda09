# rpjson md5: RFC 1321 vectors, agreement with CMake's own MD5 and with
# md5sum (output format and `md5sum -c`), standard input, unreadable inputs,
# and the check mode (-c), case by case against md5sum where it is found.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")
# md5sum's words ("OK", "FAILED") in English, whatever the caller's locale;
# under an emulator the tool gets the locale the emulator sets.
set(ENV{LC_ALL} C)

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
  "rpjson md5: missing.bin: No such file or directory\nrpjson md5: .: is a directory\n")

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

# The line forms of the create mode: -b and -t (the last one counts), --tag
# (which implies -b), -z (NUL line ends, names as they are).
# create_case(<name> <expected> <option>...) digests a and, outside an
# emulator, a name md5sum escapes; <NUL> stands for a NUL in <expected>.
# Where md5sum runs, its bytes must be the same. Outputs are compared as
# hexadecimal bytes, which CMake's strings hold even with NULs in them.
function(spaced_hex var hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " hex "${hex}")
  if(EMULATOR)
    string(REPLACE "0d 0a " "0a " hex "${hex}")
  endif()
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()
file(WRITE "${WORK}/a" "x")
file(MD5 "${WORK}/a" da)
set(create_names a)
set(odd_name "")
if(NOT EMULATOR)
  set(odd_name "back\\slash")
  file(WRITE "${WORK}/${odd_name}" "z")
  file(MD5 "${WORK}/${odd_name}" dodd)
  list(APPEND create_names "${odd_name}")
endif()
function(create_case name expected)
  run_tool(ours OUTPUT "${WORK}/ours.out" ARGS md5 ${ARGN} ${create_names})
  expect_rc("create ${name}" ours 0)
  file(READ "${WORK}/ours.out" ours_hex HEX)
  spaced_hex(ours_hex "${ours_hex}")
  string(HEX "${expected}" expected_hex)
  spaced_hex(expected_hex "${expected_hex}")
  string(REPLACE "3c 4e 55 4c 3e " "00 " expected_hex "${expected_hex}")
  expect_equal("create ${name}" "${ours_hex}" "${expected_hex}")
  if(MD5SUM AND NOT EMULATOR)
    execute_process(COMMAND "${MD5SUM}" ${ARGN} ${create_names} WORKING_DIRECTORY "${WORK}"
                    OUTPUT_FILE "${WORK}/theirs.out" RESULT_VARIABLE their_rc)
    file(READ "${WORK}/theirs.out" theirs_hex HEX)
    spaced_hex(theirs_hex "${theirs_hex}")
    expect_equal("create ${name}: md5sum's status" "${their_rc}" "0")
    expect_equal("create ${name}: md5sum's bytes" "${ours_hex}" "${theirs_hex}")
  endif()
endfunction()
# name|line for a|line for the odd name|option|...
set(create_cases
  "text|${da}  a\n|\\${dodd}  back\\\\slash\n|-t"
  "binary|${da} *a\n|\\${dodd} *back\\\\slash\n|-b"
  "binary, then text|${da}  a\n|\\${dodd}  back\\\\slash\n|--binary|--text"
  "text, then binary|${da} *a\n|\\${dodd} *back\\\\slash\n|-t|-b"
  "tag|MD5 (a) = ${da}\n|\\MD5 (back\\\\slash) = ${dodd}\n|--tag"
  "text, then tag|MD5 (a) = ${da}\n|\\MD5 (back\\\\slash) = ${dodd}\n|-t|--tag"
  "tag, binary|MD5 (a) = ${da}\n|\\MD5 (back\\\\slash) = ${dodd}\n|--tag|-b"
  "zero|${da}  a<NUL>|${dodd}  back\\slash<NUL>|-z"
  "zero, binary|${da} *a<NUL>|${dodd} *back\\slash<NUL>|--zero|--binary"
  "zero, tag|MD5 (a) = ${da}<NUL>|MD5 (back\\slash) = ${dodd}<NUL>|-z|--tag")
foreach(case IN LISTS create_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields name for_a for_odd)
  set(expected "${for_a}")
  if(odd_name)
    string(APPEND expected "${for_odd}")
  endif()
  create_case("${name}" "${expected}" ${fields})
endforeach()

# md5sum's usage errors, in the order md5sum checks them (the first line
# of its message is the tool's, under the tool's name; the status is the
# tool's for a usage error): message|option|...
set(usage_cases
  "--tag does not support --text mode|--tag|-t|--quiet"
  "--tag does not support --text mode|-c|--tag|-t"
  "the --zero option is not supported when verifying checksums|-c|-b|-z|--tag"
  "the --tag option is meaningless when verifying checksums|-c|-b|--tag"
  "the --binary and --text options are meaningless when verifying checksums|-c|-t"
  "the --ignore-missing option is meaningful only when verifying checksums|--status|--ignore-missing"
  "the --status option is meaningful only when verifying checksums|--strict|--quiet|--status"
  "the --quiet option is meaningful only when verifying checksums|--status|--quiet|--strict"
  "the --strict option is meaningful only when verifying checksums|-z|--strict")
foreach(case IN LISTS usage_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields message)
  run_tool(misuse ARGS md5 ${fields} a)
  expect_rc("usage: ${fields}" misuse 2)
  expect_match("usage: ${fields}" "${misuse_ERR}" "^rpjson md5: ${message}( \\(-c\\))?\n")
  if(MD5SUM)
    execute_process(COMMAND "${MD5SUM}" ${fields} a WORKING_DIRECTORY "${WORK}"
                    OUTPUT_QUIET ERROR_VARIABLE their_err RESULT_VARIABLE their_rc)
    expect_match("usage: ${fields}: md5sum's" "${their_err}" "^[^\n]*: ${message}\n")
  endif()
endforeach()

# The check mode. check_case(<name> <status> <stdout> <list text> [<option>...])
# checks the list with `rpjson md5 -c`: the exit status and standard output
# must be as given, and, where md5sum runs, equal to md5sum's (standard
# error too, with the tool's name for md5sum's and names unquoted).
file(WRITE "${WORK}/b" "y")
file(MD5 "${WORK}/b" db)
string(TOUPPER "${db}" db_upper)
set(cross_check FALSE)
if(MD5SUM AND NOT EMULATOR)
  set(cross_check TRUE)
endif()
# check_listed(<name> <status> <stdout> [<option>...]) does the same for the
# list already in list.md5 (one CMake cannot write, with a NUL in it).
function(check_case name status out list)
  file(WRITE "${WORK}/list.md5" "${list}")
  check_listed("${name}" "${status}" "${out}" ${ARGN})
endfunction()
function(check_listed name status out)
  run_tool(ours ARGS md5 -c ${ARGN} list.md5)
  expect_rc("-c ${name}" ours ${status})
  expect_equal("-c ${name}: stdout" "${ours_OUT}" "${out}")
  if(cross_check)
    execute_process(COMMAND "${MD5SUM}" -c ${ARGN} list.md5 WORKING_DIRECTORY "${WORK}"
                    OUTPUT_VARIABLE theirs ERROR_VARIABLE their_err RESULT_VARIABLE their_rc)
    # md5sum puts a name with blanks or '*' in quotes; the tool does not.
    string(REPLACE "${MD5SUM}: " "rpjson md5: " their_err "${their_err}")
    string(REGEX REPLACE "'([^'\n]*)'" "\\1" their_err "${their_err}")
    expect_equal("-c ${name}: md5sum's status" "${ours_RC}" "${their_rc}")
    expect_equal("-c ${name}: md5sum's stdout" "${ours_OUT}" "${theirs}")
    expect_equal("-c ${name}: md5sum's stderr" "${ours_ERR}" "${their_err}")
  endif()
endfunction()

check_case("all match" 0 "a: OK\nb: OK\n" "${da}  a\n${db}  b\n")
check_case("all match, --quiet" 0 "" "${da}  a\n${db}  b\n" --quiet)
check_case("all match, --status" 0 "" "${da}  a\n${db}  b\n" --status)
check_case("mismatch" 1 "a: FAILED\nb: OK\n" "${db}  a\n${db}  b\n")
check_case("mismatch, --quiet" 1 "a: FAILED\n" "${db}  a\n${db}  b\n" --quiet)
check_case("mismatch, --status" 1 "" "${db}  a\n${db}  b\n" --status)
check_case("file missing" 1 "gone: FAILED open or read\na: OK\n" "${da}  gone\n${da}  a\n")
check_case("file missing, --status" 1 "" "${da}  gone\n${da}  a\n" --status)
check_case("bad line" 0 "a: OK\n" "${da}  a\nnot a digest line\n")
check_case("bad line, --strict" 1 "a: OK\n" "${da}  a\nnot a digest line\n" --strict)
check_case("bad line, --warn" 0 "a: OK\n" "${da}  a\nnot a digest line\n" --warn)
check_case("bad line, --warn --status" 0 "" "${da}  a\nnot a digest line\n" --warn --status)
check_case("bad line, --strict --status" 1 "" "${da}  a\nnot a digest line\n" --strict --status)
check_case("no line in the format" 1 "" "garbage\n${da}\n${da}0  a\n")
check_case("empty list" 1 "" "")
check_case("every failure at once" 1 "a: FAILED\ngone: FAILED open or read\nb: OK\n"
  "${db}  a\n${da}  gone\nnonsense\n${db}  b\n" --strict -w)
# The forms a list line may take: tagged, upper case, the binary mode
# marker, leading blanks, CR LF, comments, blank lines, a backslash with
# nothing to unescape, no final line feed.
check_case("line forms" 0 "a: OK\na: OK\nb: OK\na: OK\na: OK\na: OK\n"
  "MD5 (a) = ${da}\nMD5(a)=${da}\n${db_upper} *b\n  \t${da}  a\r\n# ${db}  a\n\n\\${da}  a\n${da}  a")
# A single blank between digest and name: the first untagged line decides
# which form the list uses, and the other form is then read by that rule.
check_case("single blanks" 1 "a: OK\nb: OK\n a: FAILED open or read\n" "${da} a\n${db}\tb\n${da}  a\n")
check_case("single blank after the usual form" 0 "a: OK\n" "${da}  a\n${db} b\n" --warn)
# Only a line whose digest is 32 hexadecimal digits decides the form: one
# that is not in the format leaves it to the next good line, whichever form
# that one has.
string(REPEAT "z" 32 not_hex)
string(REPEAT "0" 31 short)
check_case("not hex, then the usual form" 0 "a: OK\n" "${not_hex} x\n${da}  a\n" --warn)
check_case("not hex, then a single blank" 0 "a: OK\nb: OK\n"
  "${not_hex}  x\n${da} a\n${db} b\n" --warn)
check_case("not hex with a star, then a single blank" 0 "a: OK\n" "${not_hex} *x\n${da} a\n")
check_case("too short, then the usual form" 0 "a: OK\n" "${short}g x\n${da}  a\n")
check_case("two spaces and a star" 1 "*b: FAILED open or read\n" "${db}  *b\n")
# --quiet, --status and --warn: the last one counts.
check_case("--quiet then --warn" 1 "a: FAILED\nb: OK\n" "${db}  a\nx\n${db}  b\n" --quiet --warn)
check_case("--warn then --status" 1 "" "${db}  a\nx\n${db}  b\n" --warn --status)
check_case("--status then --quiet" 1 "a: FAILED\n" "${db}  a\nx\n${db}  b\n" --status --quiet)
check_case("escapes that are not md5sum's" 0 "a: OK\n" "\\${da}  a\\q\n\\${da}  a\\\n${da}  a\n" -w)
check_case("a name that starts with a blank" 1 " a: FAILED open or read\n" "${da}   a\n")
# A tagged line may name the empty name, which no file has.
check_case("tagged, empty name" 1 ": FAILED open or read\na: OK\n" "MD5 () = ${da}\n${da}  a\n")
check_case("tagged, empty escaped name" 1 ": FAILED open or read\n" "\\MD5 () = ${da}\n")
# --ignore-missing: a listed file that does not exist is neither reported
# nor counted; a list of which no file matched fails ("no file was
# verified"), after the warnings, and silently with --status.
check_case("missing ignored" 0 "a: OK\n" "${da}  gone\n${da}  a\n" --ignore-missing)
check_case("nothing verified" 1 "" "${da}  gone\n" --ignore-missing)
check_case("nothing verified, --status" 1 "" "${da}  gone\n" --ignore-missing --status)
check_case("nothing verified, --quiet" 1 "" "${da}  gone\n${da}  gone2\n" --quiet --ignore-missing)
check_case("nothing matched" 1 "a: FAILED\n" "${da}  gone\n${db}  a\n" --ignore-missing)
check_case("missing and bad lines" 1 "" "${da}  gone\nbad\n" --ignore-missing --warn --strict)
check_case("missing, no line in the format" 1 "" "bad\n" --ignore-missing)
if(NOT EMULATOR)
  # Windows refuses a name with a line feed as invalid, not as missing.
  check_case("missing with escapes" 1 "b: FAILED\n" "\\${da}  no\\nsuch\n${da}  b\n"
    --ignore-missing)
  # A name that cannot be opened for another reason is still a failure;
  # the empty name (tagged) is one that does not exist.
  check_case("not a folder is not missing" 1 "a/x: FAILED open or read\na: OK\n"
    "${da}  a/x\n${da}  a\n" --ignore-missing)
  check_case("tagged, empty name, missing" 0 "a: OK\n" "MD5 () = ${da}\n${da}  a\n"
    --ignore-missing)
endif()
file(WRITE "${WORK}/one.md5" "${da}  a\n")
file(WRITE "${WORK}/two.md5" "${da}  gone\n")
run_tool(ignored ARGS md5 -c --ignore-missing one.md5 two.md5)
expect_rc("--ignore-missing, several lists" ignored 1)
expect_equal("--ignore-missing, several lists" "${ignored_OUT}" "a: OK\n")
expect_equal("--ignore-missing, several lists" "${ignored_ERR}" "rpjson md5: two.md5: no file was verified\n")

# A name ends at a NUL, as md5sum reads it (the list is a fixture: digest of
# "x", the name a NUL b).
configure_file("${DATA}/nul_in_name.md5" "${WORK}/list.md5" COPYONLY)
check_listed("a NUL in the name" 0 "a: OK\n")

# A listed file that cannot be read is named on standard error as in the
# result line: a line feed escaped, the message on one line (the system's
# reason differs: Windows refuses such a name as invalid).
file(WRITE "${WORK}/list.md5" "\\${da}  no\\nsuch\n")
run_tool(unread ARGS md5 -c list.md5)
expect_rc("unreadable name with a line feed" unread 1)
expect_equal("unreadable name with a line feed: stdout" "${unread_OUT}" "\\no\\nsuch: FAILED open or read\n")
expect_match("unreadable name with a line feed: stderr" "${unread_ERR}"
  "^rpjson md5: \\\\no\\\\nsuch: [^\n]+\nrpjson md5: WARNING: 1 listed file could not be read\n$")

# A list on standard input; "-" in it would be the list itself.
file(WRITE "${WORK}/list.md5" "${da}  a\n${da}  -\n")
run_tool(list_stdin INPUT "${WORK}/list.md5" ARGS md5 -c --warn)
expect_rc("list on stdin" list_stdin 0)
expect_equal("list on stdin" "${list_stdin_OUT}" "a: OK\n")
expect_contains("list on stdin" "${list_stdin_ERR}" "<stdin>: 2: improperly formatted MD5 checksum line")
# Several lists: each is checked and summed up on its own.
file(WRITE "${WORK}/one.md5" "${da}  a\n")
file(WRITE "${WORK}/two.md5" "${da}  b\n")
run_tool(lists ARGS md5 --check one.md5 nothing.md5 two.md5)
expect_rc("several lists" lists 1)
expect_equal("several lists" "${lists_OUT}" "a: OK\nb: FAILED\n")
expect_equal("several lists" "${lists_ERR}"
  "rpjson md5: nothing.md5: No such file or directory\nrpjson md5: WARNING: 1 computed checksum did NOT match\n")

# Names that md5sum escapes: a backslash, a line feed, a carriage return.
# The digest lines, and the results of checking them, are md5sum's.
if(cross_check)
  set(odd_names "back\\slash" "line\nfeed" "carriage\rreturn" "all\\three\r\n")
  foreach(odd IN LISTS odd_names)
    file(WRITE "${WORK}/${odd}" "${odd}")
  endforeach()
  run_tool(odd ARGS md5 ${odd_names})
  execute_process(COMMAND "${MD5SUM}" ${odd_names} WORKING_DIRECTORY "${WORK}"
                  OUTPUT_VARIABLE theirs)
  expect_equal("escaped names" "${odd_OUT}" "${theirs}")
  expect_match("escaped names" "${odd_OUT}" "^\\\\[0-9a-f]+  back\\\\\\\\slash\n")
  check_case("escaped names" 0 "back\\slash: OK\n\\line\\nfeed: OK\ncarriage\rreturn: OK\n\\all\\\\three\\r\\n: OK\n"
    "${odd_OUT}")
endif()

finish()
