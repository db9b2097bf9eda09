# Decoding with threads (-j N) prints exactly what one thread prints: the
# same standard output and standard error, in the same order, and the same
# exit status, in every format and with the options whose state crosses
# envelopes (the warnings' gate and its summary, fields the schema lacks
# named once per input, --fields names lacked and seen, the CSV header and
# its report of rows left out, the table's blank line between envelopes,
# --function ids no envelope has, --strict). A generated capture spans many
# jobs of the pool, so that envelopes whose state depends on one another
# are decoded by different threads; check --lines is compared alike.
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

# The capture: 50001 envelopes with a field the schema lacks, a new one
# every so often (each named once per input, by its first envelope);
# 30010 envelopes whose values wrap to 32 bits or are of the wrong kind
# (past 5 of a kind, the summary's count); function ids not in the schema;
# error responses; lines cut short; lines that are no JSON; envelopes over
# several lines; short and long rows; a field named twice; now and then a
# large envelope. It starts with error responses, more than one job holds,
# so that the CSV header comes from a later job.
if(EMULATOR OR SANITIZE)
  set(envelopes 600)
else()
  set(envelopes 3000)
endif()
set(head_start "{\"message\":{\"head\":{\"type\":2,\"functionid\":")
set(head_end ",\"user\":\"u\",\"timestamp\":\"2024-03-18 09:30:00\",\"count\":2,\"guid\":\"g\"},\"body\":")
set(big_rows "")
foreach(row RANGE 1 400)
  string(APPEND big_rows "[${row},${row}.25,\"CNY\"],")
endforeach()
set(capture "")
foreach(i RANGE 1 300)
  string(APPEND capture "${head_start}50001,\"index\":${i}${head_end}{\"error_no\":-12,\"error_info\":\"no such account ${i}\",\"fields\":[],\"data\":[]}}}\n")
endforeach()
foreach(i RANGE 1 ${envelopes})
  math(EXPR kind "${i} % 12")
  math(EXPR extra "${i} / 250")
  math(EXPR wrapped "4294967296 + ${i}")
  math(EXPR unknown "12340 + ${i} % 7")
  set(open "${head_start}")
  if(kind EQUAL 0)
    string(APPEND capture "${open}50001,\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"enable_balance_t0\",\"currency_code\",\"extra_${extra}\"],\"data\":[[${i},1.5,\"CNY\",1],[2,0.0,\"HKD\",2]]}}}\n")
  elseif(kind EQUAL 1)
    string(APPEND capture "${open}30010,\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"prod_code\",\"levels\",\"amount\"],\"data\":[[\"600000\",1,${wrapped}],[\"000001\",\"x\",7],[\"510300\",2]]}}}\n")
  elseif(kind EQUAL 2)
    string(APPEND capture "${open}${unknown},\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"a\",\"b\"],\"data\":[[${i},\"x\"]]}}}\n")
  elseif(kind EQUAL 3)
    string(APPEND capture "${open}50001,\"index\":${i}${head_end}{\"error_no\":-12,\"error_info\":\"no such account\",\"fields\":[],\"data\":[]}}}\n")
  elseif(kind EQUAL 4)
    string(APPEND capture "${open}50001,\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\n")
  elseif(kind EQUAL 5)
    string(APPEND capture "not json ${i}\n")
  elseif(kind EQUAL 6)
    string(APPEND capture "${open}50001,\n  \"index\":${i}${head_end}\n  {\"error_no\":0,\"error_info\":\"\",\n   \"fields\":[\"investunit_id\",\"currency_code\"],\n   \"data\":[[${i},\"CNY\"],\n  [7,\"USD\",9]]}}}\n")
  elseif(kind EQUAL 7)
    string(APPEND capture "${open}30010,\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"prod_code\",\"amount\",\"amount\"],\"data\":[[\"600001\",${wrapped},3],[\"600002\",null,4]]}}}\n")
  elseif(kind EQUAL 8)
    string(APPEND capture "${open}50001,\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"enable_balance_t0\",\"currency_code\"],\"data\":[[${i},2.5,\"CNY\"],7,[3,1e3,\"EUR\"]]}}}\n")
  elseif(kind EQUAL 9)
    math(EXPR large "${i} % 500")
    if(large EQUAL 9)
      string(APPEND capture "${open}50001,\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"enable_balance_t0\",\"currency_code\"],\"data\":[${big_rows}[0,0,\"\"]]}}}\n")
    else()
      string(APPEND capture "\n")
    endif()
  elseif(kind EQUAL 10)
    string(APPEND capture "${open}50001,\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"investunit_id\",\"enable_balance_t0\",\"currency_code\"],\"data\":[[${i},-3.5,\"a,\\\"b\\\"\"]]}}}\n")
  else()
    string(APPEND capture "${open}50001,\"index\":${i}${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"currency_code\",\"investunit_id\",\"enable_balance_t0\"],\"data\":[[\"JPY\",${i},0.125]]}}}\n")
  endif()
endforeach()
# The last envelope is cut short: the input ends inside it.
string(APPEND capture "${head_start}50001,\"index\":0${head_end}{\"error_no\":0,")
file(WRITE "${WORK}/capture.jsonl" "${capture}")
file(WRITE "${WORK}/again.jsonl" "${capture}")
# An envelope larger than a job takes (512 KiB), decoded on the thread that
# reads in its turn, between the halves of the capture.
string(LENGTH "${capture}" length)
math(EXPR half "${length} / 2")
string(SUBSTRING "${capture}" 0 ${half} first_half)
string(FIND "${first_half}" "\n${head_start}" cut REVERSE)
math(EXPR cut "${cut} + 1")
string(SUBSTRING "${capture}" 0 ${cut} first_half)
string(SUBSTRING "${capture}" ${cut} -1 second_half)
string(REPEAT "[\"600000\",1,4294967297]," 24000 large_rows)
file(WRITE "${WORK}/large.jsonl" "${first_half}${head_start}30010,\"index\":0${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"prod_code\",\"levels\",\"amount\"],\"data\":[${large_rows}[\"1\",2,3]]}}}\n${second_half}")
# One larger than the framer holds (4 MiB), spilled and decoded from the
# spill, over several lines; and one that breaks off after its rows.
string(REPEAT "${large_rows}\n" 8 huge_rows)
set(huge_open "${head_start}30010,\"index\":0${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"prod_code\",\"levels\",\"amount\"],\"data\":[\n${huge_rows}")
file(WRITE "${WORK}/huge.jsonl" "${first_half}${huge_open}[\"1\",2,3]]}}}\n${second_half}")
file(WRITE "${WORK}/huge_broken.jsonl" "${first_half}${huge_open}[\"1\",2,3] x]}}}\n${second_half}")
set(huge_rows "")
set(huge_open "")

# run_jobs(<case> ARGS...): runs the tool with -j 1, -j 3 and --jobs 8 and
# expects the same standard output, standard error and exit status of all;
# with -j 1 and --jobs 8 also standard output and error together in one
# file, in the same order.
function(run_jobs case)
  foreach(jobs "-j;1" "-j;3" "--jobs;8")
    execute_process(COMMAND ${TOOL_COMMAND} ${ARGN} ${jobs}
      WORKING_DIRECTORY "${WORK}"
      OUTPUT_FILE "${WORK}/out" ERROR_FILE "${WORK}/err" RESULT_VARIABLE rc)
    file(SHA256 "${WORK}/out" out)
    file(READ "${WORK}/err" err)
    set(both "")
    if(NOT jobs STREQUAL "-j;3")
      execute_process(COMMAND ${TOOL_COMMAND} ${ARGN} ${jobs}
        WORKING_DIRECTORY "${WORK}"
        OUTPUT_FILE "${WORK}/both" ERROR_FILE "${WORK}/both")
      file(SHA256 "${WORK}/both" both)
    endif()
    if(NOT DEFINED first_rc)
      set(first_rc "${rc}")
      set(first_out "${out}")
      set(first_err "${err}")
      set(first_both "${both}")
      set(first_err "${err}" PARENT_SCOPE)
      if(EXISTS "${WORK}/both")
        file(RENAME "${WORK}/both" "${WORK}/both.first")
      endif()
      continue()
    endif()
    string(REPLACE ";" " " shown "${jobs}")
    expect_equal("${case} ${shown}: exit status" "${rc}" "${first_rc}")
    expect_equal("${case} ${shown}: standard error" "${err}" "${first_err}")
    if(NOT out STREQUAL first_out)
      fail("${case} ${shown}" "standard output differs from -j 1")
    endif()
    if(NOT both STREQUAL "" AND NOT both STREQUAL first_both)
      # Where they part: the first line that differs, and both versions.
      file(STRINGS "${WORK}/both.first" first_lines)
      file(STRINGS "${WORK}/both" lines)
      list(LENGTH first_lines first_count)
      list(LENGTH lines count)
      set(where "")
      foreach(i RANGE ${first_count})
        if(i EQUAL first_count OR i EQUAL count)
          set(where "the end of one after line ${i} (${first_count} and ${count} lines)")
          break()
        endif()
        list(GET first_lines ${i} a)
        list(GET lines ${i} b)
        if(NOT a STREQUAL b)
          math(EXPR number "${i} + 1")
          set(where "line ${number}: -j 1 has \"${a}\", this has \"${b}\"")
          break()
        endif()
      endforeach()
      fail("${case} ${shown}" "standard output and error together differ from -j 1 at ${where}")
    endif()
  endforeach()
endfunction()

# Every shipped example, in every format, and all of them one after another.
file(GLOB examples "${EXAMPLES}/*.json*")
set(all "")
foreach(example ${examples})
  get_filename_component(name "${example}" NAME)
  configure_file("${example}" "${WORK}/${name}" COPYONLY)
  file(READ "${example}" text)
  string(APPEND all "${text}")
  foreach(format table records json rows csv)
    run_jobs("${name} --format ${format}" decode --format ${format} ${name})
  endforeach()
  run_jobs("${name} check --lines" check --lines ${name})
endforeach()
file(WRITE "${WORK}/examples.jsonl" "${all}")

set(option_sets
  ""
  "--fields investunit_id,@functionid,nosuch,prod_code,currency_cod,@row"
  "--function 50001,30010,777"
  "--warnings all"
  "--warnings none --strict"
  "--strict"
  "--untyped"
  "--raw --fields amount,a")
foreach(options IN LISTS option_sets)
  separate_arguments(args UNIX_COMMAND "${options}")
  foreach(format table records json rows csv)
    run_jobs("capture --format ${format} ${options}"
      decode --format ${format} ${args} capture.jsonl)
  endforeach()
endforeach()
# What the capture gives to compare: the cases above are not vacuous.
run_jobs("capture --format csv, what it says" decode --format csv capture.jsonl)
foreach(part "more warnings like" "fields not in the schema, not decoded: extra_0"
             "fields not in the schema, not decoded: extra_2"
             "has other fields than the CSV header, which function id 30010 (entrust_info) gave at capture.jsonl:301"
             "a CSV holds rows of one set of fields" "is not in the schema"
             "Invalid value." "the input ends here: truncated?" "not an array, skipped")
  expect_contains("capture --format csv says ${part}" "${first_err}" "${part}")
endforeach()

foreach(format table records json rows csv)
  run_jobs("large.jsonl --format ${format}" decode --format ${format} large.jsonl)
endforeach()
run_jobs("large.jsonl check --lines" check --lines large.jsonl)
foreach(format table rows)
  run_jobs("huge.jsonl --format ${format}" decode --format ${format} huge.jsonl)
  run_jobs("huge_broken.jsonl --format ${format}" decode --format ${format} huge_broken.jsonl)
endforeach()
# Two inputs: the gate's summary and the notes are per input, the CSV
# header and --fields per run.
foreach(format table json csv)
  run_jobs("two inputs --format ${format}"
    decode --format ${format} capture.jsonl examples.jsonl again.jsonl)
endforeach()
run_jobs("capture check --lines" check --lines capture.jsonl)
# Texts beyond what check --lines holds (4 MiB), checked as they stream
# while the chunks of lines after them are in flight: one on one line, one
# over several lines, and one cut short, each among the capture's lines.
string(REPEAT "[\"600000\",1,4294967297]," 200000 huge_rows)
string(REPEAT "[\"600000\",1,2],\n" 360000 huge_lines)
set(huge_head "${head_start}30010,\"index\":0${head_end}{\"error_no\":0,\"error_info\":\"\",\"fields\":[\"prod_code\",\"levels\",\"amount\"],\"data\":[")
file(WRITE "${WORK}/streamed.jsonl"
  "${first_half}${huge_head}${huge_rows}[\"1\",2,3]]}}}\n${second_half}"
  "${huge_head}\n${huge_lines}[\"1\",2,3]]}}}\n${first_half}${huge_head}${huge_rows}\n${second_half}")
set(huge_rows "")
set(huge_lines "")
run_jobs("streamed texts check --lines" check --lines streamed.jsonl)
expect_contains("streamed texts check --lines, the text cut short" "${first_err}"
                "streamed.jsonl:")
file(REMOVE "${WORK}/streamed.jsonl")
run_jobs("check --lines, two inputs" check --lines examples.jsonl capture.jsonl)
# Standard input, a regular file here: read in full buffers with -j N.
execute_process(COMMAND ${TOOL_COMMAND} decode --format rows -j 4
  INPUT_FILE "${WORK}/capture.jsonl" WORKING_DIRECTORY "${WORK}"
  OUTPUT_FILE "${WORK}/stdin.out" ERROR_VARIABLE stdin_err RESULT_VARIABLE stdin_rc)
execute_process(COMMAND ${TOOL_COMMAND} decode --format rows -j 1
  INPUT_FILE "${WORK}/capture.jsonl" WORKING_DIRECTORY "${WORK}"
  OUTPUT_FILE "${WORK}/stdin1.out" ERROR_VARIABLE stdin1_err RESULT_VARIABLE stdin1_rc)
file(SHA256 "${WORK}/stdin.out" stdin_out)
file(SHA256 "${WORK}/stdin1.out" stdin1_out)
expect_equal("standard input -j 4: output" "${stdin_out}" "${stdin1_out}")
expect_equal("standard input -j 4: standard error" "${stdin_err}" "${stdin1_err}")
expect_equal("standard input -j 4: exit status" "${stdin_rc}" "${stdin1_rc}")

# -j takes a whole number of jobs from 1 to 256, and check takes it with
# --lines only.
foreach(case "decode -j 0" "decode -j -1" "decode -j abc" "decode -j 257" "decode --jobs="
             "decode -j 2x" "check --lines -j 0" "check -j 2")
  separate_arguments(args UNIX_COMMAND "${case}")
  run_tool(bad ARGS ${args} capture.jsonl)
  list(GET args 0 command)
  expect_rc("${case}" bad 2)
  expect_match("${case}" "${bad_ERR}" "^rpjson ${command}: -j [^\n]+\nusage: ")
endforeach()
run_tool(missing ARGS decode capture.jsonl -j)
expect_rc("decode -j without a number" missing 2)

finish()
