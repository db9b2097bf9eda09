# Generates the code page 936 tables of platform/linux/codepage_table.h from
# the build machine's own converter (iconv): a small program, built for the
# build machine and run there, writes them as a C++ source.
#
#   rpjson_code_page_table(OUTPUT <file.cpp>)
#
# List OUTPUT among the library's sources. Not for Windows builds, whose
# conversion calls the system.
function(rpjson_code_page_table)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT" "")
  set(source "${PROJECT_SOURCE_DIR}/platform/linux/make_codepage_table.cpp")
  add_executable(rpjson_make_codepage_table "${source}")
  target_include_directories(rpjson_make_codepage_table PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_features(rpjson_make_codepage_table PRIVATE cxx_std_17)
  rpjson_set_warnings(rpjson_make_codepage_table)
  # A cross build runs the program through CMAKE_CROSSCOMPILING_EMULATOR.
  get_filename_component(dir "${ARG_OUTPUT}" DIRECTORY)
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND rpjson_make_codepage_table "${ARG_OUTPUT}"
    DEPENDS rpjson_make_codepage_table
    COMMENT "Generating the code page 936 tables from iconv"
    VERBATIM)
endfunction()
