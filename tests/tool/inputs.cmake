# Inputs as users have them: streams of envelopes (JSON Lines, envelopes
# printed over several lines one after another, or both), read alike by
# decode and check --lines and named FILE:LINE by the line where each
# starts; gzip and zstd captures, read as they are; and check of one text
# of any size in bounded memory.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

set(head "\"head\":{\"type\":1,\"functionid\":50001,\"user\":\"u\",\"timestamp\":\"t\",\"count\":1,\"index\":0,\"guid\":\"g\"}")
# envelope(<var> <investunit_id>): one envelope on one line.
function(envelope var unit)
  set(${var} "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\"],\"data\":[[${unit}]]}}}" PARENT_SCOPE)
endfunction()
# pretty(<var> <investunit_id>): the same over 11 lines, indented as jq .
# writes it.
function(pretty var unit)
  set(${var} "{\n  \"message\": {\n    ${head},\n    \"body\": {\n      \"error_no\": 0,\n      \"error_info\": \"\",\n      \"fields\": [\"investunit_id\"],\n      \"data\": [[${unit}]]\n    }\n  }\n}" PARENT_SCOPE)
endfunction()
function(row var line unit)
  set(${var} "{\"source\":\"stream.json:${line}\",\"row\":1,\"investunit_id\":${unit}}\n" PARENT_SCOPE)
endfunction()
envelope(e1 1)
envelope(e2 2)
pretty(p1 1)
pretty(p2 2)
string(REPLACE "\"error_no\": 0," "\"error_no\" 0," p_broken "${p1}")  # line 5, column 17
string(REPLACE "\"error_info\": \"\",\n" "" p_cut "${p1}")
string(FIND "${p_cut}" "\"fields\"" cut_at)
string(SUBSTRING "${p_cut}" 0 ${cut_at} p_cut)  # ends after "error_no": 0, and its indent
row(r1_1 1 1)
row(r2_2 2 2)

# ---- Streams of envelopes ------------------------------------------------------
# stream_case(<name> <input> <expected rows> <expected faults>): decode --format
# rows gives the rows; decode and check --lines report the same faults (each
# "FILE:LINE:COLUMN: message" line, without the command's name); check
# --lines says ok, and how many texts, when there are none.
function(stream_case name text expected_rows expected_faults)
  file(WRITE "${WORK}/stream.json" "${text}")
  run_tool(decode ARGS decode --format rows stream.json)
  run_tool(check ARGS check --lines stream.json)
  expect_equal("${name}: rows" "${decode_OUT}" "${expected_rows}")
  string(REPLACE "rpjson decode: " "" decode_faults "${decode_ERR}")
  string(REPLACE "rpjson check: " "" check_faults "${check_ERR}")
  expect_equal("${name}: decode's faults" "${decode_faults}" "${expected_faults}")
  expect_equal("${name}: check's faults" "${check_faults}" "${expected_faults}")
  if(expected_faults STREQUAL "")
    expect_rc("${name}: decode" decode 0)
    expect_rc("${name}: check" check 0)
    expect_match("${name}: check" "${check_OUT}" "^stream.json: ok, [0-9]+ (lines|texts)\n$")
  else()
    expect_rc("${name}: decode" decode 1)
    expect_rc("${name}: check" check 1)
  endif()
endfunction()

row(r2_1 2 1)
row(r12_2 12 2)
row(r13_1 13 1)
row(r15_2 15 2)
stream_case("JSON Lines" "${e1}\n${e2}\n" "${r1_1}${r2_2}" "")
stream_case("envelopes over several lines one after another" "${p1}\n${p2}\n" "${r1_1}${r12_2}" "")
stream_case("a mix, without a final line feed" "${e1}\n${p2}\n${e1}\n\n${p2}"
  "${r1_1}${r2_2}${r13_1}${r15_2}" "")
# A broken envelope is one fault, however many lines it has; the rest of it
# is skipped, up to the next envelope.
stream_case("an envelope over several lines with a fault" "${p_broken}\n${p2}\n${e1}\n"
  "${r12_2}{\"source\":\"stream.json:23\",\"row\":1,\"investunit_id\":1}\n"
  "stream.json:5:18: Missing a colon after a name of object member.\n")
# Cut short: the envelope ends before the next one starts, where it breaks
# off, also when the next one could continue it as a value.
stream_case("an envelope over several lines cut short" "${p_cut}\n${p2}\n"
  "{\"source\":\"stream.json:7\",\"row\":1,\"investunit_id\":2}\n"
  "stream.json:5:21: the input ends here: truncated? (Missing a name for object member.)\n")
stream_case("a line cut short, then JSON Lines" "{\"message\":{\"head\":\n${e1}\n${e2}\n"
  "{\"source\":\"stream.json:2\",\"row\":1,\"investunit_id\":1}\n{\"source\":\"stream.json:3\",\"row\":1,\"investunit_id\":2}\n"
  "stream.json:1:20: the input ends here: truncated? (Invalid value.)\n")
stream_case("a line cut short in a string" "{\"message\":{\"he\n${e1}\n"
  "${r2_1}"
  "stream.json:1:16: the input ends here: truncated? (Missing a closing quotation mark in string.)\n")
# An envelope on one line that does not parse is one fault too: the lines
# that would continue it are skipped.
stream_case("a line that does not parse, and lines that would continue it"
  "{\"a\" 1}\n  ]\n}\n${e1}\n" "{\"source\":\"stream.json:4\",\"row\":1,\"investunit_id\":1}\n"
  "stream.json:1:6: Missing a colon after a name of object member.\n")
stream_case("lines that are not JSON between envelopes" "x\n${e1}\n y\nnull z\n${e2}\n"
  "${r2_1}{\"source\":\"stream.json:5\",\"row\":1,\"investunit_id\":2}\n"
  "stream.json:1:1: Invalid value.\nstream.json:3:2: Invalid value.\nstream.json:4:6: The document root must not be followed by other values.\n")
stream_case("the input ends inside an envelope" "${e1}\n{\"message\":\n\n  {\"head\":1,\n\n"
  "${r1_1}" "stream.json:4:13: the input ends here: truncated? (Missing a name for object member.)\n")

# check without --lines reads one text; a second that starts a line gets a
# hint of --lines.
file(WRITE "${WORK}/stream.json" "${p1}\n${p2}\n")
run_tool(whole ARGS check stream.json)
expect_rc("one text: two envelopes" whole 1)
expect_equal("one text: two envelopes" "${whole_ERR}"
  "rpjson check: stream.json:12:1: The document root must not be followed by other values. A stream of texts, one after another as in JSON Lines? --lines checks each one.\n")
run_tool(lines ARGS check --lines stream.json)
expect_equal("two envelopes as a stream" "${lines_OUT}" "stream.json: ok, 2 texts\n")

# ---- Texts larger than check --lines holds ---------------------------------------
# Beyond the framer's bound (4 MiB), check --lines follows a text as it
# streams; it frames and reports as decode, which holds the text.
string(REPEAT "[1]," 1024 rows_4k)
string(REPEAT "${rows_4k}" 1300 rows_5m)
set(rows_4k "")
set(big_head "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\"],\"data\":[")
set(big "${big_head}\n${rows_5m}\n[1]]}}}")
set(big_broken "${big_head}\n${rows_5m}\n[1] [2]]}}}")
set(big_cut "${big_head}\n${rows_5m}[1]")
row(r5_2 5 2)
# big_case(<name> <input> <check's output> <faults>)
function(big_case name text ok fault)
  file(WRITE "${WORK}/stream.json" "${text}")
  run_tool(check ARGS check --lines stream.json)
  expect_equal("${name}: check" "${check_OUT}" "${ok}")
  string(REPLACE "rpjson check: " "" check_faults "${check_ERR}")
  expect_equal("${name}: check's faults" "${check_faults}" "${fault}")
  run_tool(decode ARGS decode --untyped --format rows stream.json)
  string(REPLACE "rpjson decode: " "" decode_faults "${decode_ERR}")
  expect_equal("${name}: decode's faults" "${decode_faults}" "${fault}")
endfunction()
big_case("big" "${big}\n${e2}\n" "stream.json: ok, 2 texts\n" "")
big_case("big, broken" "${big_broken}\n  ]\n${e2}\n" ""
  "stream.json:3:5: Missing a comma or ']' after an array element.\n")
big_case("big, cut short" "${big_cut}\n\n${e2}\n" ""
  "stream.json:2:5324804: the input ends here: truncated? (Missing a comma or ']' after an array element.)\n")
big_case("big, at the end" "${big_cut}\n \n" ""
  "stream.json:2:5324804: the input ends here: truncated? (Missing a comma or ']' after an array element.)\n")
big_case("big, a value after it on its line" "${big} x\n${e2}\n" ""
  "stream.json:3:9: The document root must not be followed by other values.\n")
big_case("big, a string broken by a line feed" "${big_head}\n${rows_5m}[\"abc\n\"]]}}}\n${e2}\n" ""
  "stream.json:2:5324806: the input ends here: truncated? (Missing a closing quotation mark in string.)\n")
# The envelope opens 4 levels: the 509th bracket opens level 513.
string(REPEAT "[" 600 deep_open)
string(REPEAT "]" 600 deep_close)
big_case("big, too deep" "${big_head}\n${rows_5m}${deep_open}${deep_close}]}}}\n${e2}\n" ""
  "stream.json:2:5325309: Valid JSON, but nested deeper than the library's bound of 512 levels.\n")
big_case("big, a huge exponent" "${big_head}\n${rows_5m}[1e-9999999999]]}}}\n${e2}\n" ""
  "stream.json:2:5324802: Valid JSON, but a number's exponent is beyond the library's bound of 999999999.\n")
set(big "")
set(big_broken "")
set(big_cut "")
set(rows_5m "")

# ---- A large envelope in every format ----------------------------------------------
# An envelope beyond the framer's bound is not held: it is spilled to a
# temporary file and decoded from there (the table and records formats read
# it twice, to measure and then to print). Its output is, row for row, what
# a small envelope held whole gives for the same rows; untyped, its numbers
# keep their text (1.50).
string(REPEAT "x" 4000 long_text)
set(large_body "\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"enable_balance_t0\",\"currency_code\"],\"data\":[")
set(large_row "[7,1.50,\"${long_text}\"]")
set(large_count 1100)  # 4.4 MB, a row a line
math(EXPR large_others "${large_count} - 1")
string(REPEAT "\n${large_row}," ${large_others} large_rows)
file(WRITE "${WORK}/small.json" "{\"message\":{${head},${large_body}\n${large_row}]}}}\n")
file(WRITE "${WORK}/large.json" "{\"message\":{${head},${large_body}${large_rows}\n${large_row}]}}}\n")
# A large envelope that breaks off after its rows: the formats that print
# an envelope at its end show nothing of it, as when it is held; the others
# show its rows.
file(WRITE "${WORK}/large_broken.json"
  "{\"message\":{${head},${large_body}${large_rows}\n${large_row} x]}}}\n")
set(large_rows "")
math(EXPR broken_line "${large_count} + 1")
set(broken_fault "rpjson decode: large_broken.json:${broken_line}:4013: Missing a comma or ']' after an array element.\n")
foreach(format table records rows)
  run_tool(broken ARGS decode --format ${format} large_broken.json)
  expect_rc("a large envelope that breaks off, ${format}" broken 1)
  expect_equal("a large envelope that breaks off, ${format}: fault" "${broken_ERR}" "${broken_fault}")
  string(REGEX MATCHALL "\n" lines "${broken_OUT}")
  list(LENGTH lines lines)
  if(format STREQUAL "rows")
    expect_equal("a large envelope that breaks off, rows: its rows" "${lines}" "${large_count}")
  else()
    expect_equal("a large envelope that breaks off, ${format}: nothing shown" "${broken_OUT}" "")
  endif()
endforeach()
foreach(untyped "" "--untyped")
  foreach(format table records json rows csv)
    set(case "a large envelope, ${format} ${untyped}")
    run_tool(small ARGS decode ${untyped} --format ${format} small.json)
    string(REPLACE "small.json" "large.json" small "${small_OUT}")
    run_tool(large ARGS decode ${untyped} --format ${format} large.json)
    expect_equal("${case}: warnings" "${large_ERR}" "")
    # The expected output, built in a file a row at a time.
    set(expected "${WORK}/large.expected")
    if(format STREQUAL "table" OR format STREQUAL "csv")
      string(REGEX REPLACE "\nrows( +)1\n" "\nrows\\1${large_count}\n" small "${small}")
      string(REGEX MATCH "[^\n]*\n$" last "${small}")
      string(REPEAT "${last}" ${large_others} more)
      file(WRITE "${expected}" "${small}${more}")
    elseif(format STREQUAL "json")
      string(REGEX MATCH "^(.*\"rows\":\\[)(.*)(\\]}\n)$" unused "${small}")
      set(before "${CMAKE_MATCH_1}")
      set(one "${CMAKE_MATCH_2}")
      set(after "${CMAKE_MATCH_3}")
      string(REPEAT ",${one}" ${large_others} more)
      file(WRITE "${expected}" "${before}${one}${more}${after}")
    elseif(format STREQUAL "records")
      string(REGEX REPLACE "\nrows( +)1\n" "\nrows\\1${large_count}\n" small "${small}")
      string(FIND "${small}" "\nrow 1\n" at)
      string(SUBSTRING "${small}" 0 ${at} before)
      math(EXPR block_at "${at} + 7")
      string(SUBSTRING "${small}" ${block_at} -1 block)
      file(WRITE "${expected}" "${before}")
      foreach(number RANGE 1 ${large_count})
        file(APPEND "${expected}" "\nrow ${number}\n${block}")
      endforeach()
    else()
      file(WRITE "${expected}" "")
      foreach(number RANGE 1 ${large_count})
        string(REPLACE "\"row\":1," "\"row\":${number}," line "${small}")
        file(APPEND "${expected}" "${line}")
      endforeach()
    endif()
    file(MD5 "${expected}" expected_md5)
    string(MD5 large_md5 "${large_OUT}")
    if(NOT large_md5 STREQUAL expected_md5)
      string(LENGTH "${large_OUT}" got_length)
      file(SIZE "${expected}" expected_length)
      fail("${case}" "the output (${got_length} bytes) is not what the small envelope's rows give (${expected_length} bytes)")
    endif()
    file(REMOVE "${expected}")
  endforeach()
endforeach()
# Where no temporary file can be made, a large envelope is held in memory
# instead, with the same output.
if(NOT EMULATOR)
  run_tool(spilled ARGS decode --format csv large.json)
  set(saved_tmpdir "$ENV{TMPDIR}")
  set(ENV{TMPDIR} "${WORK}/no such folder")
  run_tool(held ARGS decode --format csv large.json)
  set(ENV{TMPDIR} "${saved_tmpdir}")
  expect_equal("a large envelope without a temporary folder: status" "${held_RC}" "0")
  expect_equal("a large envelope without a temporary folder: warnings" "${held_ERR}" "")
  if(NOT held_OUT STREQUAL spilled_OUT)
    fail("a large envelope without a temporary folder" "the output differs from the spilled one's")
  endif()
endif()
set(long_text "")
set(large_row "")

# ---- gzip and zstd ---------------------------------------------------------------
# A compressed input reads as the text it holds, from a file or a pipe;
# members and frames one after another (cat a.gz b.gz) too. Inputs made
# by the system's gzip and zstd when there are, else the small fixtures.
file(WRITE "${WORK}/plain.jsonl" "${e1}\n${p2}\n")
run_tool(plain ARGS decode --format rows plain.jsonl)
find_program(GZIP_PROGRAM gzip)
find_program(ZSTD_PROGRAM zstd)
find_program(SH sh)
foreach(format gzip zstd)
  if(format STREQUAL "gzip")
    set(suffix gz)
    set(program "${GZIP_PROGRAM}")
  else()
    set(suffix zst)
    set(program "${ZSTD_PROGRAM}")
  endif()
  if(NOT DECOMPRESS MATCHES "${format}")
    message(STATUS "${format}: not read by this build (check.cmake tests its hint)")
    continue()
  endif()
  configure_file("${DATA}/lines.jsonl.${suffix}" "${WORK}/fixture.jsonl.${suffix}" COPYONLY)
  run_tool(fixture ARGS check --lines fixture.jsonl.${suffix})
  expect_equal("${format} fixture" "${fixture_OUT}" "fixture.jsonl.${suffix}: ok, 2 lines\n")
  if(NOT program)
    message(STATUS "${format}: no ${format} program, the fixture only")
    continue()
  endif()
  execute_process(COMMAND "${program}" -c plain.jsonl WORKING_DIRECTORY "${WORK}"
    OUTPUT_FILE "${WORK}/capture.${suffix}" RESULT_VARIABLE packed)
  expect_equal("${format}: compressed" "${packed}" "0")
  run_tool(file ARGS decode --format rows capture.${suffix})
  string(REPLACE "plain.jsonl" "capture.${suffix}" expected "${plain_OUT}")
  expect_equal("${format}: decode" "${file_OUT}" "${expected}")
  run_tool(piped INPUT "${WORK}/capture.${suffix}" ARGS decode --format rows)
  string(REPLACE "plain.jsonl" "<stdin>" expected "${plain_OUT}")
  expect_equal("${format}: decode from a pipe" "${piped_OUT}" "${expected}")
  run_tool(check ARGS check --lines capture.${suffix})
  expect_equal("${format}: check --lines" "${check_OUT}" "capture.${suffix}: ok, 2 texts\n")
  # Two members: the envelopes of both.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E cat capture.${suffix} capture.${suffix}
    WORKING_DIRECTORY "${WORK}" OUTPUT_FILE "${WORK}/twice.${suffix}")
  run_tool(twice ARGS check --lines twice.${suffix})
  expect_equal("${format}: two members" "${twice_OUT}" "twice.${suffix}: ok, 4 texts\n")
  # Cut short: said as such, never taken for a shorter text.
  if(SH)
    file(SIZE "${WORK}/capture.${suffix}" size)
    math(EXPR half "${size} / 2")
    execute_process(COMMAND "${SH}" -c "head -c ${half} capture.${suffix} > cut.${suffix}"
      WORKING_DIRECTORY "${WORK}")
    foreach(command check decode)
      run_tool(cut ARGS ${command} cut.${suffix})
      expect_rc("${format}: cut short, ${command}" cut 1)
      expect_contains("${format}: cut short, ${command}" "${cut_ERR}"
        "rpjson ${command}: cut.${suffix}: the ${format} data ends early: truncated?\n")
    endforeach()
  endif()
endforeach()

# Live compressed input: a member (a frame) that has arrived is decoded at
# once, without waiting for the next or for a full buffer. A script writes
# one member into a FIFO that is the tool's standard input, waits (up to
# 20 s) until the tool's output holds its row, and only then writes the
# second, as tests/tool/live.cmake does for plain text.
find_program(MKFIFO mkfifo)
foreach(format gzip zstd)
  if(NOT DECOMPRESS MATCHES "${format}" OR NOT SH OR NOT MKFIFO OR EMULATOR OR CMAKE_HOST_WIN32)
    continue()
  endif()
  if(format STREQUAL "gzip")
    set(program "${GZIP_PROGRAM}")
  else()
    set(program "${ZSTD_PROGRAM}")
  endif()
  if(NOT program)
    continue()
  endif()
  file(WRITE "${WORK}/first.jsonl" "${e1}\n")
  file(WRITE "${WORK}/second.jsonl" "${e2}\n")
  foreach(part first second)
    execute_process(COMMAND "${program}" -c ${part}.jsonl WORKING_DIRECTORY "${WORK}"
      OUTPUT_FILE "${WORK}/${part}.packed")
  endforeach()
  file(REMOVE "${WORK}/live.fifo" "${WORK}/live.out" "${WORK}/live.first")
  file(WRITE "${WORK}/live.sh" [=[
set -u
work="$1"; tool="$2"
mkfifo "$work/live.fifo" || exit 3
"$tool" decode --format rows < "$work/live.fifo" > "$work/live.out" 2> "$work/live.err" &
pid=$!
exec 3> "$work/live.fifo"
cat "$work/first.packed" >&3
i=0
while [ ! -s "$work/live.out" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
cp "$work/live.out" "$work/live.first"
cat "$work/second.packed" >&3
exec 3>&-
wait $pid
]=])
  execute_process(COMMAND "${SH}" "${WORK}/live.sh" "${WORK}" "${TOOL}" RESULT_VARIABLE rc
    WORKING_DIRECTORY "${WORK}")
  expect_equal("live ${format}: status" "${rc}" "0")
  file(READ "${WORK}/live.first" shown_first)
  expect_equal("live ${format}: the first member's row before the second is written"
    "${shown_first}" "{\"source\":\"<stdin>:1\",\"row\":1,\"investunit_id\":1}\n")
  file(READ "${WORK}/live.out" shown)
  expect_equal("live ${format}: both rows in the end" "${shown}"
    "{\"source\":\"<stdin>:1\",\"row\":1,\"investunit_id\":1}\n{\"source\":\"<stdin>:2\",\"row\":1,\"investunit_id\":2}\n")
endforeach()

# ---- check in bounded memory -----------------------------------------------------
# One envelope of 2 x LARGE_MB MB (200 MB; less under the sanitizers and an
# emulator), a row a line, written a mebibyte at a time: check and check
# --lines read it as it comes. Where sh's ulimit can bound the address
# space (not under the sanitizers, which reserve terabytes of it, nor an
# emulator), both run under 100 MiB: holding the text, or a document of it,
# would need several times its size.
string(REPEAT "[1234567,\"abcdefghij\",2.5],\n" 32768 mebibyte)
math(EXPR chunks "2 * ${LARGE_MB}")
file(WRITE "${WORK}/large.json"
  "{\"message\":{${head},\"body\":{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"a\",\"b\",\"c\"],\"data\":[\n")
foreach(i RANGE 1 ${chunks})
  file(APPEND "${WORK}/large.json" "${mebibyte}")
endforeach()
file(APPEND "${WORK}/large.json" "[0,\"\",0]]}}}\n")
set(mebibyte "")
set(bounded FALSE)
if(SH AND NOT SANITIZE AND NOT EMULATOR AND NOT CMAKE_HOST_WIN32)
  set(bounded TRUE)
endif()
foreach(command "check" "check --lines")
  separate_arguments(args UNIX_COMMAND "${command}")
  if(bounded)
    execute_process(COMMAND "${SH}" -c "ulimit -v 102400 && exec \"$0\" \"$@\"" "${TOOL}" ${args} large.json
      WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE large_OUT ERROR_VARIABLE large_ERR RESULT_VARIABLE large_RC)
  else()
    run_tool(large ARGS ${args} large.json)
  endif()
  expect_rc("${command} of ${chunks} MiB" large 0)
  if(command STREQUAL "check")
    expect_equal("${command} of ${chunks} MiB" "${large_OUT}" "large.json: ok\n")
  else()
    expect_equal("${command} of ${chunks} MiB" "${large_OUT}" "large.json: ok, 1 text\n")
  endif()
endforeach()
file(REMOVE "${WORK}/large.json")

finish()
