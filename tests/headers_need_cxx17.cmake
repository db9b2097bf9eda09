# The public headers refuse a standard before C++17 with one clear message,
# before the errors that the older standard would give further down. Given
#   CXX      the C++ compiler (g++ or clang++)
#   INCLUDE  the library's public include folder
#   WORK     a scratch folder
# it compiles a one-line program including rpjson.h (syntax only) with
# -std=c++14, which must fail with the message as its first error, and with
# -std=c++17, which must pass: the headers and their dependencies are found.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/program.cpp" "#include \"rpjson/rpjson.h\"\nint main() { return 0; }\n")
set(message "rpjson needs C++17 or later (-std=c++17)")

function(compile standard)
  execute_process(COMMAND "${CXX}" -std=${standard} -fsyntax-only "-I${INCLUDE}" program.cpp
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

compile(c++14)
if(rc EQUAL 0)
  message(FATAL_ERROR "rpjson.h compiled with -std=c++14")
endif()
string(REGEX MATCH "error[^\n]*" first_error "${output}")
string(FIND "${first_error}" "${message}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "-std=c++14: the first error is not '${message}':\n${output}")
endif()

compile(c++17)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "rpjson.h does not compile with -std=c++17:\n${output}")
endif()
