# Builds the Debian packages of the build tree BUILD_DIR into OUT_DIR with
# CPack, then checks their names, contents and dependencies.
#   VERSION    the project version
#   HEADERS    the public header names, separated by "|"
#   WITH_TOOL  the runtime package must hold the rpjson tool
#   SHARED     the library is shared (else static, in the -dev package)
#   LIBDIR, BINDIR, INCLUDEDIR, CMAKEDIR, PKGCONFIGDIR  install directories,
#              relative to the prefix
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUT_DIR}")
set(config_args "")
if(CONFIG)
  set(config_args -C "${CONFIG}")
endif()
execute_process(
  COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" ${config_args} -B "${OUT_DIR}"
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
  ${CMAKEDIR}/rpjsonTargets.cmake)

if(SHARED)
  set(runtime_files ${LIBDIR}/librpjson.so.${VERSION} ${LIBDIR}/librpjson.so.${VERSION_MAJOR})
  set(dev_files ${LIBDIR}/librpjson.so)
  set(runtime_depends libc6 libstdc++6)
else()
  set(runtime_files "")
  set(dev_files ${LIBDIR}/librpjson.a)
  set(runtime_depends "")
endif()
if(WITH_TOOL)
  list(APPEND runtime_files ${BINDIR}/rpjson)
  set(runtime_depends libc6 libstdc++6)
endif()
set(dev_depends rapidjson-dev libboost-dev)
if(runtime_files)
  check_package(rpjson "${runtime_files}" "${runtime_depends}")
  list(APPEND dev_depends rpjson)
endif()
check_package(rpjson-dev "${headers};${cmake_files};${dev_files};${PKGCONFIGDIR}/rpjson.pc"
  "${dev_depends}")

# The development files belong to the prefix the package installs into.
if(deb_rpjson-dev)
  execute_process(
    COMMAND "${DPKG_DEB}" --fsys-tarfile "${deb_rpjson-dev}"
    COMMAND tar -xO ./usr/${PKGCONFIGDIR}/rpjson.pc
    OUTPUT_VARIABLE pc)
  if(NOT pc MATCHES "(^|\n)prefix=/usr\n")
    string(APPEND failures "rpjson-dev: rpjson.pc does not say prefix=/usr:\n${pc}\n")
  endif()
endif()
# Nothing of the build or test trees slips into a package.
foreach(name rpjson rpjson-dev)
  if(listing_${name} MATCHES "(gtest|test_|_internal|/tests?/)")
    string(APPEND failures "${name}: holds test or internal files:\n${listing_${name}}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "Debian packages are not as expected:\n${failures}")
endif()
message(STATUS "Debian packages: ${deb_rpjson} ${deb_rpjson-dev}")
