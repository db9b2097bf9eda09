# Install rules, the CMake package (rpjsonConfig.cmake, the exported
# rpjson::rpjson target), rpjson.pc for pkg-config and the Debian packages.
#
#   cmake --install build --prefix /opt/rpjson     # headers, library, tool, package files
#   cpack --config build/CPackConfig.cmake -G DEB  # librpjson1, rpjson, librpjson-dev
#
# Components: "runtime" (the shared library), "tool" (the rpjson tool and its
# manual page) and "development" (headers, the unversioned library link, the
# CMake and pkg-config files). A static build puts the archive in
# "development". Each component carries the licence and the changelog.
# Debian packages are meant to be made from a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr, for which GNUInstallDirs gives the multiarch
# library directory (lib/x86_64-linux-gnu).
include(CMakePackageConfigHelpers)

set(RPJSON_SUMMARY
  "JSON schema registry, response decoder and request encoder for trading hosts")

# Relative to the prefix, where find_package and pkg-config look by default.
set(RPJSON_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/rpjson")
set(RPJSON_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# ---- Library, headers, tool ------------------------------------------------

install(TARGETS rpjson rpjson_usage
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

if(RPJSON_BUILD_TOOLS AND TARGET rpjson_tool)
  # The installed tool finds the library beside it (bin/../lib) in any
  # prefix whose library directory the loader does not search by itself; in
  # /usr it needs (and a Debian package may have) no run path.
  list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" rpjson_libdir_implicit)
  if(rpjson_libdir_implicit LESS 0)
    file(RELATIVE_PATH rpjson_bin_to_lib
      "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
    set_target_properties(rpjson_tool PROPERTIES
      INSTALL_RPATH "$ORIGIN/${rpjson_bin_to_lib}")
  endif()
  install(TARGETS rpjson_tool
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT tool)
endif()

# ---- Licence, changelog, manual page --------------------------------------

# Every component gets the licence (as a Debian copyright file) and the
# changelog in share/doc/<package>/, as Debian wants; the tool gets its
# manual page. Debian's changelog is made from the version and the date of
# its section in CHANGELOG.md, and compressed (gzip -9n, no time stamp).
set(RPJSON_PACKAGE_MAINTAINER "The rpjson developers <rpjson-devel@example.org>"
  CACHE STRING "Maintainer of the Debian packages (name <address>)")
set(RPJSON_DEB_RUNTIME_NAME "librpjson${PROJECT_VERSION_MAJOR}")
set(RPJSON_DEB_TOOL_NAME "rpjson")
set(RPJSON_DEB_DEVELOPMENT_NAME "librpjson-dev")

file(READ "${PROJECT_SOURCE_DIR}/LICENSE" rpjson_license)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" rpjson_license_body "${rpjson_license}")
string(REGEX REPLACE "\n\n" "\n.\n" rpjson_license_body "${rpjson_license_body}")
string(REGEX REPLACE "\n$" "" rpjson_license_body "${rpjson_license_body}")
string(REGEX REPLACE "\n" "\n " rpjson_license_body "${rpjson_license_body}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" rpjson_copyright_line "${rpjson_license}")
set(rpjson_copyright_holders "${CMAKE_MATCH_1}")
file(WRITE "${PROJECT_BINARY_DIR}/package/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: rpjson

Files: *
Copyright: ${rpjson_copyright_holders}
License: Expat
 ${rpjson_license_body}
")

file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" rpjson_release_line
  REGEX "^## ${PROJECT_VERSION} - [0-9]+-[0-9]+-[0-9]+")
set(rpjson_release_date "")
if(rpjson_release_line MATCHES "([0-9]+-[0-9]+-[0-9]+)$")
  set(rpjson_release_date "${CMAKE_MATCH_1}")
endif()
if(NOT rpjson_release_date)
  message(FATAL_ERROR "CHANGELOG.md has no section '## ${PROJECT_VERSION} - YYYY-MM-DD'")
endif()
# RFC 2822 date of the release day, at noon UTC.
string(REPLACE "-" ";" rpjson_ymd "${rpjson_release_date}")
list(GET rpjson_ymd 0 rpjson_y)
list(GET rpjson_ymd 1 rpjson_m)
list(GET rpjson_ymd 2 rpjson_d)
# Day of the week by Zeller's congruence (0 = Saturday).
math(EXPR rpjson_mz "${rpjson_m}")
math(EXPR rpjson_yz "${rpjson_y}")
if(rpjson_mz LESS 3)
  math(EXPR rpjson_mz "${rpjson_mz} + 12")
  math(EXPR rpjson_yz "${rpjson_yz} - 1")
endif()
math(EXPR rpjson_dow "(${rpjson_d} + (13 * (${rpjson_mz} + 1)) / 5 + ${rpjson_yz} + ${rpjson_yz} / 4 - ${rpjson_yz} / 100 + ${rpjson_yz} / 400) % 7")
set(rpjson_days Sat Sun Mon Tue Wed Thu Fri)
set(rpjson_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET rpjson_days ${rpjson_dow} rpjson_day_name)
math(EXPR rpjson_month_index "${rpjson_m} - 1")
list(GET rpjson_months ${rpjson_month_index} rpjson_month_name)
math(EXPR rpjson_day_number "${rpjson_d}")
set(rpjson_changelog_date
  "${rpjson_day_name}, ${rpjson_day_number} ${rpjson_month_name} ${rpjson_y} 12:00:00 +0000")
file(WRITE "${PROJECT_BINARY_DIR}/package/changelog"
"rpjson (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}. CHANGELOG.md in the source says what changed.

 -- ${RPJSON_PACKAGE_MAINTAINER}  ${rpjson_changelog_date}
")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md")

file(STRINGS "${PROJECT_SOURCE_DIR}/docs/rpjson.1" rpjson_man_title REGEX "^\\.TH ")
if(NOT rpjson_man_title MATCHES "\"rpjson ${PROJECT_VERSION}\"")
  message(WARNING "docs/rpjson.1 does not name version ${PROJECT_VERSION} in its .TH line")
endif()

find_program(RPJSON_GZIP gzip)
set(rpjson_doc_components runtime development)
if(RPJSON_BUILD_TOOLS AND TARGET rpjson_tool)
  list(APPEND rpjson_doc_components tool)
endif()
if(RPJSON_GZIP)
  set(rpjson_compressed "${PROJECT_BINARY_DIR}/package/changelog.gz")
  set(rpjson_man_page "${PROJECT_SOURCE_DIR}/docs/rpjson.1")
  add_custom_command(OUTPUT "${rpjson_compressed}"
    COMMAND "${RPJSON_GZIP}" -9nc "${PROJECT_BINARY_DIR}/package/changelog" > "${rpjson_compressed}"
    DEPENDS "${PROJECT_BINARY_DIR}/package/changelog"
    COMMENT "Compressing the Debian changelog")
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/package/rpjson.1.gz"
    COMMAND "${RPJSON_GZIP}" -9nc "${rpjson_man_page}" > "${PROJECT_BINARY_DIR}/package/rpjson.1.gz"
    DEPENDS "${rpjson_man_page}"
    COMMENT "Compressing the manual page")
  add_custom_target(rpjson_package_docs ALL
    DEPENDS "${rpjson_compressed}" "${PROJECT_BINARY_DIR}/package/rpjson.1.gz")
  set(rpjson_changelog_file "${rpjson_compressed}")
  set(rpjson_man_file "${PROJECT_BINARY_DIR}/package/rpjson.1.gz")
else()
  set(rpjson_changelog_file "${PROJECT_BINARY_DIR}/package/changelog")
  set(rpjson_man_file "${PROJECT_SOURCE_DIR}/docs/rpjson.1")
endif()
foreach(component IN LISTS rpjson_doc_components)
  string(TOUPPER "${component}" upper)
  install(FILES "${PROJECT_BINARY_DIR}/package/copyright" "${rpjson_changelog_file}"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${RPJSON_DEB_${upper}_NAME}"
    COMPONENT ${component})
endforeach()
if(RPJSON_BUILD_TOOLS AND TARGET rpjson_tool)
  install(FILES "${rpjson_man_file}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tool)
  install(FILES "${PROJECT_SOURCE_DIR}/README.md"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${RPJSON_DEB_TOOL_NAME}" COMPONENT tool)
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

# Where the tool is installed, for the rpjson::tool that the package
# configuration imports (when the tool is there) and rpjson_generate_structs
# runs.
set(RPJSON_CONFIG_TOOL "${CMAKE_INSTALL_BINDIR}/rpjson${CMAKE_EXECUTABLE_SUFFIX}")
configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/rpjsonConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/rpjsonConfig.cmake"
  INSTALL_DESTINATION "${RPJSON_INSTALL_CMAKEDIR}"
  PATH_VARS RPJSON_CONFIG_TOOL
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/package/rpjsonConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/package/rpjsonConfig.cmake"
    "${PROJECT_BINARY_DIR}/package/rpjsonConfigVersion.cmake"
    "${CMAKE_CURRENT_LIST_DIR}/RpjsonGenerateStructs.cmake"
  DESTINATION "${RPJSON_INSTALL_CMAKEDIR}"
  COMPONENT development)

# ---- pkg-config ------------------------------------------------------------

# rapidjson has a .pc file of its own (Debian: /usr/share/pkgconfig), which
# rpjson.pc requires; Boost has none, so its include directory goes into
# Cflags when the compiler does not search it by itself. No -std= flag: the
# headers need C++17 or later, and the host chooses which.
find_file(RPJSON_RAPIDJSON_PC RapidJSON.pc
  HINTS "${RPJSON_RAPIDJSON_INCLUDE_DIR}/.."
  PATH_SUFFIXES share/pkgconfig lib/pkgconfig "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
mark_as_advanced(RPJSON_RAPIDJSON_PC)
if(RPJSON_RAPIDJSON_PC)
  set(RPJSON_PC_REQUIRES "RapidJSON")
  set(rpjson_pc_dirs ${Boost_INCLUDE_DIRS})
else()
  set(RPJSON_PC_REQUIRES "")
  set(rpjson_pc_dirs ${RPJSON_RAPIDJSON_INCLUDE_DIR} ${Boost_INCLUDE_DIRS})
endif()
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

# CPack writes its configuration for the whole build: only rpjson's own.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME "rpjson")
set(CPACK_PACKAGE_VENDOR "The rpjson developers")
set(CPACK_PACKAGE_CONTACT "${RPJSON_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL development)
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL runtime)
endif()
if(RPJSON_BUILD_TOOLS AND TARGET rpjson_tool)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RPJSON_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "rpjson")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# libc, libstdc++, Boost.Thread and whatever else the binaries load.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Descriptions: a synopsis line, then paragraphs (CPack indents them and
# turns empty lines into Debian's " .").
set(rpjson_long_description
  "rpjson is a C++17 library that a trading-strategy host loads to speak JSON
with a remote trading service: a message schema registry, a decoder of
response envelopes into rows of typed values, and an encoder of request
envelopes as UTF-8 JSON, with a daily diagnostic log and code page 936
conversion.")

# librpjson1: the shared library. Its shlibs file lets the packages built
# against it depend on it (dpkg-shlibdeps); an ldconfig trigger, not a
# maintainer script, refreshes the loader's cache.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${RPJSON_DEB_RUNTIME_NAME}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE "${PROJECT_BINARY_DIR}/package/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/package/triggers")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "JSON message library for trading-strategy hosts\n${rpjson_long_description}\n\nThis package holds the shared library.")
# CPack adds postinst and postrm scripts that call ldconfig to any package
# with a library in /usr/lib; the trigger does that work, so they are taken
# out again once the packages are made.
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/RpjsonDebTrigger.cmake")

# rpjson: the command-line tool.
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME "${RPJSON_DEB_TOOL_NAME}")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION "utils")
if(BUILD_SHARED_LIBS)
  # dpkg-shlibdeps runs in the tool's staging directory and finds the library
  # in the library package's one beside it; the dependency on that package
  # is stated here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "../runtime/usr/${CMAKE_INSTALL_LIBDIR}")
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${RPJSON_DEB_RUNTIME_NAME} (>= ${PROJECT_VERSION})")
endif()
set(CPACK_COMPONENT_TOOL_DESCRIPTION
  "command-line tool for the JSON messages of trading hosts\n${rpjson_long_description}\n\nThis package holds the rpjson command, which decodes response envelopes,\npacks requests, checks JSON texts and prints MD5 digests.")

# librpjson-dev: headers, the library link, the CMake and pkg-config files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "${RPJSON_DEB_DEVELOPMENT_NAME}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "JSON message library for trading-strategy hosts (development files)\n${rpjson_long_description}\n\nThis package holds the headers, the CMake package and the pkg-config file.")
# The public headers include rapidjson and Boost (any, shared_ptr).
set(rpjson_dev_depends "")
if(BUILD_SHARED_LIBS)
  set(rpjson_dev_depends "${RPJSON_DEB_RUNTIME_NAME} (= ${PROJECT_VERSION}), ")
endif()
string(APPEND rpjson_dev_depends
  "rapidjson-dev, libboost-dev (>= ${RPJSON_CONFIG_BOOST_VERSION})")
if(NOT BUILD_SHARED_LIBS)
  string(APPEND rpjson_dev_depends
    ", libboost-thread-dev (>= ${RPJSON_CONFIG_BOOST_VERSION})")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${rpjson_dev_depends}")

include(CPack)
