# The console samples of the documents (README.md and docs/*.md), run as
# they stand and compared with the text that follows them.
#
# A sample is a ```console block: each line that starts with "$ " is a
# command, run by bash, and the lines up to the next command (or the end of
# the block) are what it prints, standard output and standard error in the
# order written. A block in ```sh is shown, never run. The commands of one
# document run one after the other in a scratch folder of its own, which
# holds a copy of examples/ (a sample may change it), with `rpjson` on PATH
# and as build/tools/rpjson, where scripts/run.sh builds it. A block that
# calls jq, iconv or md5sum is left out where that program is missing.
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/tool_test.cmake")

get_filename_component(source_dir "${EXAMPLES}" DIRECTORY)

find_program(BASH bash)
if(EMULATOR OR NOT BASH)
  # The samples are commands of a POSIX shell (/dev/full, $'...', iconv).
  message(STATUS "skipped: the samples need bash and a tool that runs natively")
  return()
endif()
set(optional_programs jq iconv md5sum)
foreach(program IN LISTS optional_programs)
  find_program(have_${program} ${program})
endforeach()

set(bin "${WORK}/bin")
file(MAKE_DIRECTORY "${bin}")
file(CREATE_LINK "${TOOL}" "${bin}/rpjson" SYMBOLIC)
set(ENV{PATH} "${bin}:$ENV{PATH}")

# Runs the command of one sample in `dir` and compares what it prints.
function(run_sample case dir command expected)
  execute_process(COMMAND "${BASH}" -c "{ ${command}\n} 2>&1"
    WORKING_DIRECTORY "${dir}" INPUT_FILE /dev/null TIMEOUT 120 OUTPUT_VARIABLE actual)
  string(REPLACE "\r\n" "\n" actual "${actual}")
  if(NOT "${actual}" STREQUAL "${expected}")
    fail("${case}" "$ ${command}\nprinted:\n${actual}\nthe document says:\n${expected}")
  endif()
endfunction()

# Runs one block's commands in `dir`; `document` and `first_line` (the line
# of its opening fence) name it. Lines are cut by hand, not as a CMake list:
# an output line may hold brackets and semicolons.
function(run_block document first_line dir block)
  foreach(program IN LISTS optional_programs)
    if(NOT have_${program} AND block MATCHES "(^|[ |;(])${program}( |$)")
      message(STATUS "${document}:${first_line}: skipped, no ${program} here")
      return()
    endif()
  endforeach()
  set(command "")
  set(command_line 0)
  set(expected "")
  set(line_number ${first_line})
  string(APPEND block "\n")
  while(NOT block STREQUAL "")
    string(FIND "${block}" "\n" end)
    string(SUBSTRING "${block}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${block}" ${end} -1 block)
    math(EXPR line_number "${line_number} + 1")
    string(SUBSTRING "${line}" 0 2 prompt)
    if(prompt STREQUAL "$ ")
      if(NOT command STREQUAL "")
        run_sample("${document}:${command_line}" "${dir}" "${command}" "${expected}")
      endif()
      string(SUBSTRING "${line}" 2 -1 command)
      set(command_line ${line_number})
      set(expected "")
    elseif(command STREQUAL "")
      fail("${document}:${line_number}" "a console block must start with a command (\"$ \")")
      return()
    else()
      string(APPEND expected "${line}\n")
    endif()
  endwhile()
  if(NOT command STREQUAL "")
    run_sample("${document}:${command_line}" "${dir}" "${command}" "${expected}")
  endif()
endfunction()

file(GLOB documents RELATIVE "${source_dir}" "${source_dir}/README.md" "${source_dir}/docs/*.md")
set(samples 0)
foreach(document IN LISTS documents)
  string(MAKE_C_IDENTIFIER "${document}" name)
  set(dir "${WORK}/${name}")
  file(MAKE_DIRECTORY "${dir}/build/tools")
  file(COPY "${EXAMPLES}" DESTINATION "${dir}")
  file(CREATE_LINK "${TOOL}" "${dir}/build/tools/rpjson" SYMBOLIC)
  file(READ "${source_dir}/${document}" text)
  set(line_number 0)
  while(TRUE)
    string(FIND "${text}" "```console\n" begin)
    if(begin LESS 0)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${begin} before)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines skipped)
    math(EXPR line_number "${line_number} + ${skipped} + 1")
    math(EXPR begin "${begin} + 11")
    string(SUBSTRING "${text}" ${begin} -1 text)
    string(FIND "${text}" "```" end)
    if(end LESS 1)
      fail("${document}:${line_number}" "a console block without its end")
      break()
    endif()
    math(EXPR block_length "${end} - 1")  # without the newline before ```
    string(SUBSTRING "${text}" 0 ${block_length} block)
    run_block("${document}" ${line_number} "${dir}" "${block}")
    math(EXPR samples "${samples} + 1")
    string(SUBSTRING "${text}" ${end} -1 text)
    string(REGEX MATCHALL "\n" newlines "${block}")
    list(LENGTH newlines block_lines)
    math(EXPR line_number "${line_number} + ${block_lines} + 1")
  endwhile()
endforeach()
if(samples EQUAL 0)
  fail("documents" "no console sample found in ${documents}")
endif()
message(STATUS "${samples} console blocks in ${documents}")
finish()
