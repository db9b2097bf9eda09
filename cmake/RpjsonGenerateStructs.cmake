# rpjson_generate_structs: a C++ header of structs generated from a schema
# document at build time, for a host target.
#
#   rpjson_generate_structs(TARGET <target>
#                           [SCHEMA <file>]        # default: the built-in schema
#                           [NAMESPACE <ns>]       # default: rpjson_schema
#                           [HEADER <name>]        # default: <ns>.h, "::" as "/"
#                           [STRUCTS <id|name>...]) # default: every struct
#
# runs `rpjson schema --emit-cpp` (docs/tool.md) when <target> is built and
# the header is missing or older than the schema file or the tool, and adds
# the header's directory to <target>'s include directories (PUBLIC for a
# library, whose own headers may include it), so that its sources write
#
#   #include "app/schema.h"   // NAMESPACE app::schema
#
# and rpjson/typed_rows.h decodes rows into those structs. A relative SCHEMA
# is taken from the calling directory. A target may have several headers,
# each of its own name.
#
# The tool that runs is rpjson::tool:
# - in a build that has rpjson's sources (its own, or a host's through
#   add_subdirectory or FetchContent), the tool target of that build, built
#   when a header needs it even where the tool is not otherwise built (as in
#   a host's build, which leaves it out of `all`); a cross build runs it
#   through CMAKE_CROSSCOMPILING_EMULATOR;
# - with find_package(rpjson), the installed tool (the Debian package
#   rpjson), which the package configuration imports when it is there; it
#   runs with the installed library's directory on its library path.
# RPJSON_STRUCTS_GENERATOR, when set, names an rpjson tool that runs on the
# build machine instead (for a cross build without an emulator).
include_guard(GLOBAL)

set(RPJSON_STRUCTS_GENERATOR "" CACHE FILEPATH
  "An rpjson tool that rpjson_generate_structs runs instead of rpjson::tool")

function(rpjson_generate_structs)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;SCHEMA;NAMESPACE;HEADER" "STRUCTS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "rpjson_generate_structs: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TARGET)
    message(FATAL_ERROR "rpjson_generate_structs: give TARGET <target>")
  endif()
  if(NOT TARGET "${ARG_TARGET}")
    message(FATAL_ERROR "rpjson_generate_structs: ${ARG_TARGET} is not a target")
  endif()
  get_target_property(type "${ARG_TARGET}" TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    message(FATAL_ERROR "rpjson_generate_structs: ${ARG_TARGET} is an interface library; "
                        "give a target that is compiled")
  endif()
  if(NOT ARG_NAMESPACE)
    set(ARG_NAMESPACE rpjson_schema)
  endif()
  if(NOT ARG_HEADER)
    string(REPLACE "::" "/" ARG_HEADER "${ARG_NAMESPACE}.h")
  endif()

  set(args schema --emit-cpp --namespace "${ARG_NAMESPACE}")
  set(depends "")
  if(ARG_SCHEMA)
    get_filename_component(schema "${ARG_SCHEMA}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # The document alone, as the built-in schema is only the default.
    list(APPEND args --schema "${schema}" --no-builtin)
    list(APPEND depends "${schema}")
  endif()

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/rpjson_structs/${ARG_TARGET}")
  set(header "${dir}/${ARG_HEADER}")
  get_filename_component(header_dir "${header}" DIRECTORY)
  file(MAKE_DIRECTORY "${header_dir}")
  list(APPEND args --output "${header}" ${ARG_STRUCTS})

  if(RPJSON_STRUCTS_GENERATOR)
    set(command "${RPJSON_STRUCTS_GENERATOR}")
    list(APPEND depends "${RPJSON_STRUCTS_GENERATOR}")
  elseif(TARGET rpjson::tool)
    get_target_property(imported rpjson::tool IMPORTED)
    if(imported)
      # An installed tool outside the loader's search path (an unpacked
      # package, a relocated prefix) finds its library by this path.
      set(command "$<TARGET_FILE:rpjson::tool>")
      if(NOT WIN32 AND TARGET rpjson::rpjson)
        get_target_property(library_type rpjson::rpjson TYPE)
        if(library_type STREQUAL "SHARED_LIBRARY")
          set(command "${CMAKE_COMMAND}" -E env
              "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:rpjson::rpjson>:$ENV{LD_LIBRARY_PATH}"
              "$<TARGET_FILE:rpjson::tool>")
          list(APPEND depends "$<TARGET_FILE:rpjson::rpjson>")
        endif()
      endif()
      list(APPEND depends "$<TARGET_FILE:rpjson::tool>")
    else()
      # The target's name: CMake runs the file it builds (through the
      # emulator in a cross build) and reruns the command when it changes.
      set(command rpjson::tool)
      list(APPEND depends rpjson::tool)
    endif()
  else()
    message(FATAL_ERROR "rpjson_generate_structs: the rpjson tool was not found: install it "
                        "(Debian: the rpjson package) beside the library, or set "
                        "RPJSON_STRUCTS_GENERATOR to an rpjson tool")
  endif()

  add_custom_command(OUTPUT "${header}"
    COMMAND ${command} ${args}
    DEPENDS ${depends}
    COMMENT "Generating ${ARG_HEADER} for ${ARG_TARGET} (rpjson schema --emit-cpp)"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${ARG_TARGET}_rpjson_structs_${ARG_HEADER}" generate_target)
  add_custom_target("${generate_target}" DEPENDS "${header}")
  add_dependencies("${ARG_TARGET}" "${generate_target}")
  if(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  target_include_directories("${ARG_TARGET}" ${scope} "$<BUILD_INTERFACE:${dir}>")
endfunction()
