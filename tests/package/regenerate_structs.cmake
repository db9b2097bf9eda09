# Builds the consumer project SOURCE (tests/package/structs) in BINARY
# against the rpjson installed in PREFIX, with a schema document written
# into BINARY: the header follows the schema when it changes, and is not
# generated again when nothing changed.
#   GENERATOR, MAKE_PROGRAM, CXX, CONFIG: taken over from rpjson's own build
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}")
set(schema "${BINARY}/schema.json")
file(WRITE "${schema}"
  [=[{"functionid":[70001],"struct_name":["fill"],"fill":{"fields":["qty"],"type":["int"]}}]=])

set(args -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DSCHEMA_FILE=${schema}")
if(MAKE_PROGRAM)
  list(APPEND args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${SOURCE} failed (${rc})")
endif()
set(config_args "")
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()

# Builds, then checks what the program prints and whether the header was
# generated (GENERATED: YES or NO).
function(build_and_check step expected generated)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" ${config_args}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step}: the build failed (${rc}):\n${out}")
  endif()
  if(out MATCHES "Generating host.h")
    set(ran YES)
  else()
    set(ran NO)
  endif()
  if(NOT ran STREQUAL generated)
    message(FATAL_ERROR "${step}: the header generated: ${ran}, expected ${generated}:\n${out}")
  endif()
  set(program "${BINARY}/fields")
  if(NOT EXISTS "${program}" AND CONFIG)
    set(program "${BINARY}/${CONFIG}/fields")
  endif()
  execute_process(COMMAND "${program}" RESULT_VARIABLE rc OUTPUT_VARIABLE printed)
  if(NOT rc EQUAL 0 OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "${step}: the program printed '${printed}' (${rc}), expected '${expected}'")
  endif()
endfunction()

build_and_check("first build" "qty\n" YES)
build_and_check("nothing changed" "qty\n" NO)
# A time stamp that a one-second file system still sees as newer.
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
file(WRITE "${schema}"
  [=[{"functionid":[70001],"struct_name":["fill"],"fill":{"fields":["qty","px"],"type":["int","double"]}}]=])
build_and_check("the schema changed" "qty\npx\n" YES)
