# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack writes postinst and
# postrm scripts that only run ldconfig for a package holding a shared object in a folder under
# /usr/lib; our only one is the screens' module, which the program opens by its path. Such a
# package is rebuilt without those two scripts; a script that does anything else is kept.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  set(_albero ${_deb}.albero)
  file(REMOVE_RECURSE ${_albero})
  execute_process(COMMAND dpkg-deb -R ${_deb} ${_albero} COMMAND_ERROR_IS_FATAL ANY)
  set(_tolti FALSE)
  foreach(_script postinst postrm)
    set(_file ${_albero}/DEBIAN/${_script})
    if(EXISTS ${_file})
      file(STRINGS ${_file} _righe)
      list(FILTER _righe EXCLUDE REGEX "^[ \t]*(#.*|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|ldconfig|fi)?[ \t]*$")
      if(_righe STREQUAL "")
        file(REMOVE ${_file})
        set(_tolti TRUE)
      endif()
    endif()
  endforeach()
  if(_tolti)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${_albero} ${_deb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${_albero})
endforeach()
