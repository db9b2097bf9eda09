# Install rules, the CMake package (rpjsonConfig.cmake, the exported
# rpjson::rpjson target), rpjson.pc for pkg-config and the Debian packages.
#
#   cmake --install build --prefix /opt/rpjson     # headers, library, tool, package files
#   cpack --config build/CPackConfig.cmake -G DEB  # rpjson_<v>_<arch>.deb, rpjson-dev_<v>_<arch>.deb
#
# Components: "runtime" (the shared library and the rpjson tool) and
# "development" (headers, the unversioned library link, the CMake and
# pkg-config files). A static build puts the archive in "development".
include(CMakePackageConfigHelpers)

set(RPJSON_SUMMARY
  "JSON schema registry, response decoder and request encoder for trading hosts")

# Relative to the prefix, where find_package and pkg-config look by default.
set(RPJSON_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/rpjson")
set(RPJSON_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# ---- Library, headers, tool ------------------------------------------------

install(TARGETS rpjson
  EXPORT rpjsonTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT runtime
    NAMELINK_COMPONENT development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)

install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/rpjson"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  COMPONENT development
  FILES_MATCHING PATTERN "*.h")

if(TARGET rpjson_tool)
  # The installed tool finds the library beside it (bin/../lib) in any
  # prefix; the system's loader path still applies when the prefix is /usr.
  file(RELATIVE_PATH rpjson_bin_to_lib
    "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  set_target_properties(rpjson_tool PROPERTIES
    INSTALL_RPATH "$ORIGIN/${rpjson_bin_to_lib}")
  install(TARGETS rpjson_tool
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
endif()

# ---- CMake package ---------------------------------------------------------

# The exported rpjson target links rpjson::rapidjson and Boost::headers
# publicly (its headers include both); a static library also needs
# Boost.Thread and the dynamic loader library at link time.
if(BUILD_SHARED_LIBS)
  set(RPJSON_CONFIG_BOOST_COMPONENTS "")
else()
  set(RPJSON_CONFIG_BOOST_COMPONENTS "thread")
endif()
if(DEFINED Boost_VERSION_MAJOR AND DEFINED Boost_VERSION_MINOR)
  set(RPJSON_CONFIG_BOOST_VERSION "${Boost_VERSION_MAJOR}.${Boost_VERSION_MINOR}")
else()
  # Boost given as bare header targets (the Windows cross build): the oldest
  # version that rpjson's own build accepts.
  set(RPJSON_CONFIG_BOOST_VERSION "1.74")
endif()
set(RPJSON_CONFIG_RAPIDJSON_HINT "${RPJSON_RAPIDJSON_INCLUDE_DIR}")

install(EXPORT rpjsonTargets
  NAMESPACE rpjson::
  FILE rpjsonTargets.cmake
  DESTINATION "${RPJSON_INSTALL_CMAKEDIR}"
  COMPONENT development)

configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/rpjsonConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/rpjsonConfig.cmake"
  INSTALL_DESTINATION "${RPJSON_INSTALL_CMAKEDIR}"
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/package/rpjsonConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/package/rpjsonConfig.cmake"
    "${PROJECT_BINARY_DIR}/package/rpjsonConfigVersion.cmake"
  DESTINATION "${RPJSON_INSTALL_CMAKEDIR}"
  COMPONENT development)

# ---- pkg-config ------------------------------------------------------------

# Include directories of the dependencies that the compiler does not search
# by itself (Debian's /usr/include is left out).
set(rpjson_pc_dirs ${RPJSON_RAPIDJSON_INCLUDE_DIR} ${Boost_INCLUDE_DIRS})
list(REMOVE_DUPLICATES rpjson_pc_dirs)
set(rpjson_pc_cflags "")
foreach(dir IN LISTS rpjson_pc_dirs)
  if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND rpjson_pc_cflags " -I${dir}")
  endif()
endforeach()
if(BUILD_SHARED_LIBS)
  string(APPEND rpjson_pc_cflags " -DRPJSON_SHARED")
  set(RPJSON_PC_LIBS_PRIVATE "")
else()
  set(RPJSON_PC_LIBS_PRIVATE "-lboost_thread -lpthread")
  if(CMAKE_DL_LIBS)
    string(APPEND RPJSON_PC_LIBS_PRIVATE " -l${CMAKE_DL_LIBS}")
  endif()
endif()
if(RPJSON_SANITIZE)
  # An instrumented library needs the sanitizer runtime in the program too.
  string(APPEND rpjson_pc_cflags " -fsanitize=${RPJSON_SANITIZE}")
  set(RPJSON_PC_LIBS_SANITIZE " -fsanitize=${RPJSON_SANITIZE}")
else()
  set(RPJSON_PC_LIBS_SANITIZE "")
endif()
set(RPJSON_PC_CFLAGS "${rpjson_pc_cflags}")

# The prefix in rpjson.pc must be the one installed into, which is known only
# at install time (cmake --install --prefix, CPack's /usr): the template is
# filled here with everything else, and the prefix is filled in by the
# install step below.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(RPJSON_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(RPJSON_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(RPJSON_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file("${CMAKE_CURRENT_LIST_DIR}/rpjson.pc.in"
  "${PROJECT_BINARY_DIR}/package/rpjson.pc.in" @ONLY)

# Each install (several may run at once: a test prefix, CPack's staging
# directory) fills the template into a file of its own, then installs it.
install(CODE "
  string(MD5 rpjson_pc_key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(rpjson_pc_file \"${PROJECT_BINARY_DIR}/package/pc-\${rpjson_pc_key}/rpjson.pc\")
  configure_file(\"${PROJECT_BINARY_DIR}/package/rpjson.pc.in\" \"\${rpjson_pc_file}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${RPJSON_INSTALL_PKGCONFIGDIR}\"
    TYPE FILE FILES \"\${rpjson_pc_file}\")
" COMPONENT development)

# ---- Debian packages -------------------------------------------------------

set(CPACK_PACKAGE_NAME "rpjson")
set(CPACK_PACKAGE_VENDOR "rpjson developers")
set(CPACK_PACKAGE_CONTACT "rpjson developers <rpjson@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${RPJSON_SUMMARY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# A static build without the tool has nothing for the runtime package.
if(BUILD_SHARED_LIBS OR TARGET rpjson_tool)
  set(CPACK_COMPONENTS_ALL runtime development)
  set(rpjson_dev_depends "rpjson (= ${PROJECT_VERSION}), ")
else()
  set(CPACK_COMPONENTS_ALL development)
  set(rpjson_dev_depends "")
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# libc, libstdc++, Boost.Thread and whatever else the binaries load.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "rpjson")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "the rpjson shared library and the rpjson command-line tool")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "rpjson-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "headers, CMake package and pkg-config file for building against rpjson")
# The public headers include rapidjson and Boost (any, shared_ptr).
string(APPEND rpjson_dev_depends
  "rapidjson-dev, libboost-dev (>= ${RPJSON_CONFIG_BOOST_VERSION})")
if(NOT BUILD_SHARED_LIBS)
  string(APPEND rpjson_dev_depends
    ", libboost-thread-dev (>= ${RPJSON_CONFIG_BOOST_VERSION})")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${rpjson_dev_depends}")

include(CPack)
