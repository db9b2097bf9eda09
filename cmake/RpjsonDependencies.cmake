# rapidjson and Boost, as Debian ships them.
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
