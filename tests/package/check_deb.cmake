# Makes the Debian packages as the README says, from a build of SOURCE_DIR
# configured for /usr in BUILD_DIR (kept between runs, so that only changed
# sources are rebuilt), into OUT_DIR; checks their names, contents and
# dependencies, runs lintian on them (any error fails), and extracts them
# into OUT_DIR/root for the consumer that builds against them.
#   GENERATOR, MAKE_PROGRAM, CXX, JOBS  taken over from rpjson's own build
#   VERSION, VERSION_MAJOR  the project version
#   HEADERS    the public header names, separated by "|"
#   LINTIAN    lintian, or empty to skip that check
cmake_minimum_required(VERSION 3.25)

# Debian's build flags (hardening, optimisation), as a package build uses.
set(flag_args "")
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  # All of the hardening, immediate binding (-z now) included.
  set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
  foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(COMMAND "${DPKG_BUILDFLAGS}" --get ${kind}
      OUTPUT_VARIABLE ${kind} OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  list(APPEND flag_args "-DCMAKE_CXX_FLAGS=${CPPFLAGS} ${CXXFLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${LDFLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}")
endif()
set(make_args "")
if(MAKE_PROGRAM)
  set(make_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "${GENERATOR}" ${make_args}
          "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
          -DRPJSON_BUILD_TESTS=OFF -DRPJSON_BUILD_BENCH=OFF -DRPJSON_BUILD_EXAMPLES=OFF ${flag_args}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the package build ${BUILD_DIR} failed (${rc})")
endif()
if(NOT JOBS)
  set(JOBS 2)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --parallel ${JOBS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the package build ${BUILD_DIR} failed (${rc})")
endif()
file(STRINGS "${BUILD_DIR}/CMakeCache.txt" LIBDIR REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" LIBDIR "${LIBDIR}")
set(BINDIR bin)
set(INCLUDEDIR include)
set(CMAKEDIR ${LIBDIR}/cmake/rpjson)
set(PKGCONFIGDIR ${LIBDIR}/pkgconfig)
# A build for /usr on Debian puts the library in the multiarch directory.
if(EXISTS /etc/debian_version AND NOT LIBDIR MATCHES "^lib/[^/]+-linux-gnu[^/]*$")
  message(FATAL_ERROR "the library directory for /usr is '${LIBDIR}', not lib/<multiarch>")
endif()

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(
  COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${rc})")
endif()

set(failures "")
function(check_package name expected_files expected_depends)
  file(GLOB deb "${OUT_DIR}/${name}_${VERSION}_*.deb")
  list(LENGTH deb n)
  if(NOT n EQUAL 1)
    string(APPEND failures "no single ${name}_${VERSION}_<arch>.deb in ${OUT_DIR} (found ${n})\n")
    set(failures "${failures}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND "${DPKG_DEB}" -c "${deb}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "dpkg-deb -c ${deb} failed\n")
  endif()
  # One line per entry, its path last: "... ./usr/lib/librpjson.so -> librpjson.so.1"
  string(REGEX MATCHALL "\\./[^\n]*" entries "${listing}")
  list(TRANSFORM entries REPLACE " -> .*" "")
  list(APPEND expected_files share/doc/${name}/copyright share/doc/${name}/changelog.gz)
  foreach(f IN LISTS expected_files)
    if(NOT "./usr/${f}" IN_LIST entries)
      string(APPEND failures "${name}: ./usr/${f} is missing\n")
    endif()
  endforeach()
  # Depends: "a (>= 1), b | c, d" -> the package names a;b;c;d
  execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" Depends
    OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
  string(REGEX REPLACE " *[,|] *" ";" names "${names}")
  foreach(d IN LISTS expected_depends)
    if(NOT d IN_LIST names)
      string(APPEND failures "${name}: Depends lacks ${d}: ${depends}\n")
    endif()
  endforeach()
  set(listing_${name} "${listing}" PARENT_SCOPE)
  set(deb_${name} "${deb}" PARENT_SCOPE)
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" headers "${HEADERS}")
list(TRANSFORM headers PREPEND "${INCLUDEDIR}/rpjson/")
set(cmake_files
  ${CMAKEDIR}/rpjsonConfig.cmake
  ${CMAKEDIR}/rpjsonConfigVersion.cmake
  ${CMAKEDIR}/rpjsonTargets.cmake
  ${CMAKEDIR}/RpjsonGenerateStructs.cmake)
set(lib_package librpjson${VERSION_MAJOR})
check_package(${lib_package}
  "${LIBDIR}/librpjson.so.${VERSION};${LIBDIR}/librpjson.so.${VERSION_MAJOR}" "libc6;libstdc++6")
check_package(rpjson "${BINDIR}/rpjson;share/man/man1/rpjson.1.gz" "${lib_package};libc6;libstdc++6")
check_package(librpjson-dev
  "${headers};${cmake_files};${LIBDIR}/librpjson.so;${PKGCONFIGDIR}/rpjson.pc"
  "${lib_package};rapidjson-dev;libboost-dev")

# The library package: a shlibs file for the packages built against it, and
# an ldconfig trigger instead of maintainer scripts.
if(deb_${lib_package})
  execute_process(COMMAND "${DPKG_DEB}" -I "${deb_${lib_package}}" shlibs
    OUTPUT_VARIABLE shlibs OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT shlibs MATCHES "^librpjson ${VERSION_MAJOR} ${lib_package} \\(>= ${VERSION}\\)$")
    string(APPEND failures "${lib_package}: shlibs is '${shlibs}'\n")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" -I "${deb_${lib_package}}" triggers
    OUTPUT_VARIABLE triggers OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT triggers STREQUAL "activate-noawait ldconfig")
    string(APPEND failures "${lib_package}: triggers is '${triggers}'\n")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" --ctrl-tarfile "${deb_${lib_package}}"
    COMMAND tar -t OUTPUT_VARIABLE control)
  if(control MATCHES "post(inst|rm)")
    string(APPEND failures "${lib_package}: has maintainer scripts:\n${control}\n")
  endif()
endif()
# The development files belong to the prefix the package installs into.
if(deb_librpjson-dev)
  execute_process(
    COMMAND "${DPKG_DEB}" --fsys-tarfile "${deb_librpjson-dev}"
    COMMAND tar -xO ./usr/${PKGCONFIGDIR}/rpjson.pc
    OUTPUT_VARIABLE pc)
  if(NOT pc MATCHES "(^|\n)prefix=/usr\n")
    string(APPEND failures "librpjson-dev: rpjson.pc does not say prefix=/usr:\n${pc}\n")
  endif()
endif()
# Nothing of the build or test trees slips into a package.
foreach(name ${lib_package} rpjson librpjson-dev)
  if(listing_${name} MATCHES "(gtest|test_|_internal|/tests?/)")
    string(APPEND failures "${name}: holds test or internal files:\n${listing_${name}}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "Debian packages are not as expected:\n${failures}")
endif()

# lintian: any error fails; the other tags are listed.
if(LINTIAN)
  execute_process(
    COMMAND "${LINTIAN}" --fail-on error --display-info --tag-display-limit 0
            "${deb_${lib_package}}" "${deb_rpjson}" "${deb_librpjson-dev}"
    OUTPUT_VARIABLE lintian_out ERROR_VARIABLE lintian_err RESULT_VARIABLE rc)
  message(STATUS "lintian:\n${lintian_out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian found errors (${rc}):\n${lintian_out}${lintian_err}")
  endif()
endif()

# The packages' files, for a consumer built against them.
set(root "${OUT_DIR}/root")
foreach(deb IN ITEMS "${deb_${lib_package}}" "${deb_rpjson}" "${deb_librpjson-dev}")
  execute_process(COMMAND "${DPKG_DEB}" -x "${deb}" "${root}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed (${rc})")
  endif()
endforeach()
message(STATUS "Debian packages: ${deb_${lib_package}} ${deb_rpjson} ${deb_librpjson-dev}")
