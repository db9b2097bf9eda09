# Windows counterpart of check_exports.cmake: reads the DLL's export table
# with OBJDUMP -p, demangles it with CXXFILT (through the file WORK) and fails
# unless every exported name matches one of the regular expressions in
# ALLOWED (one per line, # starts a comment) and every expression matches
# some export: a DLL exports only what is marked for export, so a lost mark
# would drop part of the interface without any other sign. It also fails
# when the DLL imports the compiler's runtime DLLs.
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
# The DLL needs nothing beside it: the compiler's runtime is linked in, so a
# host loads it with the system's DLLs alone.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
  string(TOLOWER "${import}" import)
  if(import MATCHES "libstdc|libgcc|libwinpthread|libssp")
    message(FATAL_ERROR "${LIBRARY} imports a runtime DLL: ${import}")
  endif()
endforeach()

# The names follow the line "[Ordinal/Name Pointer] Table", one a line as
# "[   n] name", up to the first empty line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX MATCH "Table\n([^\n]+\n)+" table "${table}")
string(REGEX REPLACE "^Table\n" "" table "${table}")
string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] " "" mangled "${table}")
file(WRITE "${WORK}" "${mangled}")
execute_process(COMMAND "${CXXFILT}" INPUT_FILE "${WORK}"
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "c++filt failed")
endif()

file(STRINGS "${ALLOWED}" patterns REGEX "^[^#].*")
# Square brackets ([abi:cxx11]) would hold CMake's list items together.
string(REPLACE "[" "<" out "${out}")
string(REPLACE "]" ">" out "${out}")
string(REPLACE "\n" ";" names "${out}")
set(bad "")
set(seen 0)
set(used "")
foreach(name IN LISTS names)
  if(name STREQUAL "")
    continue()
  endif()
  math(EXPR seen "${seen} + 1")
  set(ok FALSE)
  foreach(p IN LISTS patterns)
    if(name MATCHES "${p}")
      set(ok TRUE)
      list(APPEND used "${p}")
      break()
    endif()
  endforeach()
  if(NOT ok)
    string(APPEND bad "  ${name}\n")
  endif()
endforeach()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "symbols exported beyond the interface:\n${bad}")
endif()
set(missing "")
foreach(p IN LISTS patterns)
  list(FIND used "${p}" i)
  if(i EQUAL -1)
    string(APPEND missing "  ${p}\n")
  endif()
endforeach()
if(NOT missing STREQUAL "")
  message(FATAL_ERROR "no export matches:\n${missing}")
endif()
message(STATUS "${seen} exported symbols, all part of the interface, none of it missing")
