# Compiles data files into the library as module resources, the way a
# resource script does on Windows: each RESOURCE names a type, an integer id,
# a language and a file. The generated source defines the module's resource
# table, which platform/ searches (platform/platform.h, find_resource).
#
#   rpjson_embed_resources(<name> OUTPUT <file.cpp>
#                          RESOURCE <type> <id> <language> <path> ...)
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
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${ARG_OUTPUT}" "-DRESOURCES=${args}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RpjsonEmbedScript.cmake"
    DEPENDS ${inputs} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RpjsonEmbedScript.cmake"
    COMMENT "Embedding module resources"
    VERBATIM)
endfunction()
