# RPJSON_SANITIZE=address,undefined (or thread) instruments rpjson and every
# target that calls rpjson_set_sanitizers. Errors are never recovered from, so
# a sanitizer report fails the test that caused it.
function(rpjson_set_sanitizers target)
  if(NOT RPJSON_SANITIZE)
    return()
  endif()
  set(flags "-fsanitize=${RPJSON_SANITIZE}" -fno-omit-frame-pointer)
  if(RPJSON_SANITIZE MATCHES "undefined")
    list(APPEND flags -fno-sanitize-recover=all)
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
  if(NOT type STREQUAL "OBJECT_LIBRARY")
    target_link_options(${target} PUBLIC "-fsanitize=${RPJSON_SANITIZE}")
  endif()
endfunction()
