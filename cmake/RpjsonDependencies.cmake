# rapidjson and Boost, as Debian ships them.
#
# Cross-compiling for Windows (cmake/toolchain-mingw64.cmake), both are taken
# as header-only from a folder of links to the host's rapidjson and boost
# header folders, never from all of /usr/include, whose glibc headers would
# shadow MinGW's. Boost.Thread's compiled part is not built for MinGW; the
# library uses only its header-only mutex. GoogleTest is built from Debian's
# sources with the rest, and find_package(GTest) is sent to that build.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(RPJSON_SYSINC "${CMAKE_BINARY_DIR}/sysinc")
  foreach(dir rapidjson boost)
    if(NOT EXISTS "/usr/include/${dir}")
      message(FATAL_ERROR "/usr/include/${dir} not found (scripts/install-deps.sh installs it)")
    endif()
    file(MAKE_DIRECTORY "${RPJSON_SYSINC}")
    file(CREATE_LINK "/usr/include/${dir}" "${RPJSON_SYSINC}/${dir}" SYMBOLIC)
  endforeach()
  add_library(rpjson::rapidjson INTERFACE IMPORTED GLOBAL)
  add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
  add_library(Boost::thread INTERFACE IMPORTED GLOBAL)
  foreach(target rpjson::rapidjson Boost::headers)
    # As system headers: their own warnings are not ours.
    set_target_properties(${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${RPJSON_SYSINC}"
      INTERFACE_INCLUDE_DIRECTORIES "${RPJSON_SYSINC}")
  endforeach()
  set_target_properties(Boost::thread PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
  if(RPJSON_BUILD_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
    include(FetchContent)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # SYSTEM, as an installed GoogleTest's headers are: warnings in its
    # macros, such as a dangling else, are not the tests' own.
    FetchContent_Declare(GTest SOURCE_DIR /usr/src/googletest SYSTEM OVERRIDE_FIND_PACKAGE)
    # Static, so that the test programs need no DLL but rpjson's.
    set(rpjson_shared ${BUILD_SHARED_LIBS})
    set(BUILD_SHARED_LIBS OFF)
    FetchContent_MakeAvailable(GTest)
    set(BUILD_SHARED_LIBS ${rpjson_shared})
  endif()
  return()
endif()
#
# Debian's RapidJSONConfig.cmake only sets RAPIDJSON_INCLUDE_DIRS and defines
# no target, so it is wrapped once here as the imported interface target
# rpjson::rapidjson that every rpjson target (and an installed package) uses.
if(NOT TARGET rpjson::rapidjson)
  find_package(RapidJSON CONFIG QUIET)
  find_path(RPJSON_RAPIDJSON_INCLUDE_DIR rapidjson/document.h
    HINTS ${RAPIDJSON_INCLUDE_DIRS} ${RapidJSON_INCLUDE_DIRS})
  if(NOT RPJSON_RAPIDJSON_INCLUDE_DIR)
    message(FATAL_ERROR "rapidjson headers not found (Debian: apt-get install rapidjson-dev)")
  endif()
  add_library(rpjson::rapidjson INTERFACE IMPORTED GLOBAL)
  set_target_properties(rpjson::rapidjson PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${RPJSON_RAPIDJSON_INCLUDE_DIR}")
endif()

find_package(Boost 1.74 REQUIRED COMPONENTS thread)

# Optional, for the command-line tool only (the library never links them):
# zlib and libzstd let it read gzip and zstd captures as they are (Debian:
# zlib1g-dev, libzstd-dev). Without them, and in the cross build above, the
# tool names such input and says how to decompress it.
find_package(ZLIB QUIET)
find_path(RPJSON_ZSTD_INCLUDE_DIR zstd.h)
find_library(RPJSON_ZSTD_LIBRARY zstd)
