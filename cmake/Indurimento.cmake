# The distribution's hardening build flags (stack protector, _FORTIFY_SOURCE, full RELRO with
# BIND_NOW, PIE), as dpkg-buildflags gives them with every hardening feature on. On by default for optimised builds: the packages are made from the normal tree.
# Left off for the sanitizer and fuzz trees (their runtimes intercept the same calls the
# _FORTIFY_SOURCE checks replace) and for unoptimised builds (_FORTIFY_SOURCE needs -O).
set(_indurisci_predefinito OFF)
if(NOT OLMAVANTI_SANITIZERS AND NOT OLMAVANTI_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(_indurisci_predefinito ON)
endif()
option(OLMAVANTI_INDURISCI "build with the distribution's hardening flags" ${_indurisci_predefinito})
if(NOT OLMAVANTI_INDURISCI)
  return()
endif()
if(OLMAVANTI_SANITIZERS OR OLMAVANTI_FUZZ)
  message(FATAL_ERROR "OLMAVANTI_INDURISCI does not go with the sanitizers or the fuzz targets")
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(_flag_indurimento)
  foreach(_tipo CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${_tipo}
                    OUTPUT_VARIABLE _uscita OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _esito)
    if(NOT _esito EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${_tipo} failed")
    endif()
    separate_arguments(_uscita UNIX_COMMAND "${_uscita}")
    set(_flag_${_tipo} ${_uscita})
  endforeach()
  # Optimisation, debug information and path mapping stay the build type's: only the hardening
  # and the format warnings that go with it are taken.
  list(FILTER _flag_CXXFLAGS EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
  set(_compila ${_flag_CPPFLAGS} ${_flag_CXXFLAGS})
  set(_collega ${_flag_LDFLAGS})
else()
  # Not a Debian system: the same set, spelled out.
  set(_compila -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(_collega -Wl,-z,relro -Wl,-z,now)
endif()
# Stack clash protection and control-flow protection (CET): newer dpkg-buildflags give them with
# hardening=+all, older ones do not; added where the compiler takes them.
include(CheckCXXCompilerFlag)
foreach(_flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "OLMAVANTI_HA${_flag}" _var)
  check_cxx_compiler_flag(${_flag} ${_var})
  if(${_var} AND NOT _flag IN_LIST _compila)
    list(APPEND _compila ${_flag})
  endif()
endforeach()
# PIE whatever the compiler's default.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
add_compile_options(${_compila})
add_link_options(${_collega})
message(STATUS "hardening: ${_compila} ${_collega}")
