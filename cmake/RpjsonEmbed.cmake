# Compiles data files into the library as module resources: each RESOURCE
# names a type, an integer id, a language and a file.
#
#   rpjson_embed_resources(<name> OUTPUT <file.cpp>
#                          RESOURCE <type> <id> <language> <path> ...)
#
# On Windows they become a resource script (OUTPUT with the extension .rc)
# that windres compiles into the module's resource section, and <name> is
# an object library holding it: link $<TARGET_OBJECTS:<name>> into the
# module. Elsewhere, OUTPUT is a generated source that defines the module's
# resource table, which platform/ searches the way the Windows resource
# services search a module (platform/platform.h, find_resource).
function(rpjson_embed_resources name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT" "RESOURCE")
  set(inputs "")
  set(args "")
  list(LENGTH ARG_RESOURCE n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 4)
    math(EXPR i_id "${i} + 1")
    math(EXPR i_lang "${i} + 2")
    math(EXPR i_path "${i} + 3")
    list(GET ARG_RESOURCE ${i} type)
    list(GET ARG_RESOURCE ${i_id} id)
    list(GET ARG_RESOURCE ${i_lang} lang)
    list(GET ARG_RESOURCE ${i_path} path)
    list(APPEND inputs "${path}")
    string(APPEND args "${type}|${id}|${lang}|${path};")
  endforeach()
  set(output "${ARG_OUTPUT}")
  set(format table)
  if(WIN32)
    get_filename_component(dir "${ARG_OUTPUT}" DIRECTORY)
    get_filename_component(stem "${ARG_OUTPUT}" NAME_WE)
    set(output "${dir}/${stem}.rc")
    set(format rc)
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${output}" "-DFORMAT=${format}" "-DRESOURCES=${args}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RpjsonEmbedScript.cmake"
    DEPENDS ${inputs} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RpjsonEmbedScript.cmake"
    COMMENT "Embedding module resources"
    VERBATIM)
  if(WIN32)
    enable_language(RC)
    add_library(${name} OBJECT "${output}")
    # The script only names the files: windres reads them, so a changed
    # file must compile the script again.
    set_source_files_properties("${output}" PROPERTIES OBJECT_DEPENDS "${inputs}")
  endif()
endfunction()
