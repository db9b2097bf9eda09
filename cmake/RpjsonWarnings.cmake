# Warnings for rpjson's own code. They become errors only when
# RPJSON_WARNINGS_AS_ERRORS is on (CI turns it on); a host that builds rpjson
# with add_subdirectory never gets -Werror from us.
function(rpjson_set_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
    if(RPJSON_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(RPJSON_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()
