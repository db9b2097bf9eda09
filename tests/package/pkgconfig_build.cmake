# Compiles and links SOURCE into OUTPUT with nothing but the flags that
# `pkg-config --cflags --libs rpjson` gives for the rpjson.pc in PCDIR, and
# checks the version and libdir that it reports. STATIC adds --static.
cmake_minimum_required(VERSION 3.25)
# PKG_CONFIG_PATH comes before the system's directories, so an installed
# rpjson.pc does not answer; those directories still give RapidJSON.pc.
set(ENV{PKG_CONFIG_PATH} "${PCDIR}")

execute_process(COMMAND "${PKG_CONFIG}" --modversion rpjson
  OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version STREQUAL EXPECTED_VERSION)
  message(FATAL_ERROR "pkg-config --modversion rpjson gave '${version}' (${rc}), expected '${EXPECTED_VERSION}'")
endif()

execute_process(COMMAND "${PKG_CONFIG}" --variable=libdir rpjson
  OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${libdir}")
  message(FATAL_ERROR "pkg-config --variable=libdir rpjson gave '${libdir}' (${rc}), which does not exist")
endif()

set(static_flag "")
if(STATIC)
  set(static_flag --static)
endif()
execute_process(COMMAND "${PKG_CONFIG}" ${static_flag} --cflags --libs rpjson
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs rpjson failed (${rc})")
endif()
message(STATUS "pkg-config --cflags --libs rpjson: ${flags}")
# The host picks its C++ standard (C++17 or later); rpjson.pc must not.
if(flags MATCHES "-std=")
  message(FATAL_ERROR "rpjson.pc sets the C++ standard: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")

get_filename_component(outdir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${outdir}")
file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND "${CXX}" -std=c++17 "${SOURCE}" -o "${OUTPUT}" ${flags} "-Wl,-rpath,${libdir}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} with the pkg-config flags failed (${rc})")
endif()
