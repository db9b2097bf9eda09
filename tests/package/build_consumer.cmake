# Configures and builds the consumer project SOURCE in BINARY.
#   GENERATOR, MAKE_PROGRAM, CXX, CONFIG: taken over from rpjson's own build
#   OPTIONS: further cache entries, separated by "|"
#   FRESH: remove BINARY first
#   PACKAGE_DIR: the consumer must have found rpjsonConfig.cmake there
#   JOBS: parallel build jobs
#   INSTALL_PREFIX: then install the consumer (and what it installs) there
#   GIT, GIT_SOURCE: the consumer fetches GIT_SOURCE's HEAD commit
#                    (RPJSON_GIT_REPOSITORY, RPJSON_GIT_TAG); says
#                    "rpjson-test-skipped" when GIT_SOURCE is not a git checkout
cmake_minimum_required(VERSION 3.25)
if(FRESH)
  file(REMOVE_RECURSE "${BINARY}")
endif()
string(REPLACE "|" ";" options "${OPTIONS}")
if(GIT_SOURCE)
  set(commit "")
  if(GIT)
    execute_process(COMMAND "${GIT}" -C "${GIT_SOURCE}" rev-parse --verify HEAD
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  endif()
  if(NOT commit)
    # The test's SKIP_REGULAR_EXPRESSION.
    message(STATUS "rpjson-test-skipped: ${GIT_SOURCE} is not a git checkout, or git is missing")
    return()
  endif()
  list(APPEND options "RPJSON_GIT_REPOSITORY=${GIT_SOURCE}" "RPJSON_GIT_TAG=${commit}")
endif()
set(args -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=${CONFIG}")
if(MAKE_PROGRAM)
  list(APPEND args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
foreach(o IN LISTS options)
  list(APPEND args "-D${o}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the consumer ${SOURCE} failed (${rc})")
endif()
if(PACKAGE_DIR)
  file(STRINGS "${BINARY}/CMakeCache.txt" found REGEX "^rpjson_DIR:")
  string(REGEX REPLACE "^[^=]*=" "" found "${found}")
  file(REAL_PATH "${found}" found)
  file(REAL_PATH "${PACKAGE_DIR}" expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "the consumer found rpjson in '${found}', not in '${expected}'")
  endif()
endif()
if(NOT JOBS)
  set(JOBS 2)
endif()
set(config_args "")
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" ${config_args} --parallel ${JOBS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the consumer ${SOURCE} failed (${rc})")
endif()
if(INSTALL_PREFIX)
  file(REMOVE_RECURSE "${INSTALL_PREFIX}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BINARY}" ${config_args} --prefix "${INSTALL_PREFIX}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing the consumer ${SOURCE} failed (${rc})")
  endif()
endif()
