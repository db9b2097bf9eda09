# CPack post-build script (CPACK_POST_BUILD_SCRIPTS): CPack gives every
# package with a library under /usr/lib postinst and postrm scripts that run
# ldconfig. The library package declares an ldconfig trigger instead, so
# those two scripts are taken out and the package is put together again.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(work "${deb}.d")
  file(REMOVE_RECURSE "${work}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${work}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed (${rc})")
  endif()
  if(EXISTS "${work}/DEBIAN/triggers")
    file(REMOVE "${work}/DEBIAN/postinst" "${work}/DEBIAN/postrm")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${work}" "${deb}"
      OUTPUT_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb -b ${deb} failed (${rc})")
    endif()
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
