# cmake -DNM=... -DMODULO=<olmavanti_schermi.so> -DUSCITA=<prefix> -P SimboliSchermi.cmake
#
# The screens' module holds only the screens: the application state, the engine, the vault and
# the helpers of the lower layers it calls are those of the executable, one copy in the process.
# This lists exactly the symbols of ours the module leaves undefined, and writes:
#   <prefix>.ld    a linker script that makes the executable keep them (EXTERN pulls the archive
#                  members that hold them even when nothing of the executable calls them);
#   <prefix>.list  a dynamic list that makes the executable export them, and nothing else.
# Each file is rewritten only when its contents change, so the executable relinks only then.
execute_process(COMMAND ${NM} -D --undefined-only ${MODULO}
                OUTPUT_VARIABLE _nm RESULT_VARIABLE _esito)
if(NOT _esito EQUAL 0)
  message(FATAL_ERROR "${NM} non legge ${MODULO}")
endif()
string(REPLACE "\n" ";" _righe "${_nm}")
set(_simboli)
foreach(_r IN LISTS _righe)
  # "                 U _ZN9olmavanti8AppStato4nomeEv"
  if(_r MATCHES "^ *U ([^ @]+)")
    set(_s ${CMAKE_MATCH_1})
    # Our namespace, however nested in the mangled name (members, vtables, typeinfo, thunks).
    if(_s MATCHES "9olmavanti")
      list(APPEND _simboli ${_s})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES _simboli)
list(SORT _simboli)
if(NOT _simboli)
  message(FATAL_ERROR "${MODULO}: nessun simbolo dell'eseguibile, il filtro non va")
endif()

set(_ld "/* Generated from ${MODULO}: what the screens call in the executable. */\n")
set(_lista "/* Generated from ${MODULO}: what the screens call in the executable. */\n{\n")
foreach(_s IN LISTS _simboli)
  string(APPEND _ld "EXTERN(${_s})\n")
  string(APPEND _lista "  ${_s};\n")
endforeach()
string(APPEND _lista "};\n")
foreach(_tipo ld list)
  if(_tipo STREQUAL "ld")
    file(WRITE ${USCITA}.${_tipo}.nuovo "${_ld}")
  else()
    file(WRITE ${USCITA}.${_tipo}.nuovo "${_lista}")
  endif()
  file(COPY_FILE ${USCITA}.${_tipo}.nuovo ${USCITA}.${_tipo} ONLY_IF_DIFFERENT)
  file(REMOVE ${USCITA}.${_tipo}.nuovo)
endforeach()
