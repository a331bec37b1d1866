# The version the programs report and compare with a release manifest, and the release key they
# trust. Both are for test trees only: a normal build reports the project's version and trusts
# the built-in key (src/app/predefiniti.h).
set(OLMAVANTI_VERSIONE "${PROJECT_VERSION}" CACHE STRING "version reported by this build (tests only)")
set(OLMAVANTI_CHIAVE_RILASCI "" CACHE STRING
    "release public key (base64url) trusted instead of the built-in one (tests only)")
if(NOT OLMAVANTI_VERSIONE MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "OLMAVANTI_VERSIONE must be x.y.z, not '${OLMAVANTI_VERSIONE}'")
endif()
if(OLMAVANTI_CHIAVE_RILASCI AND NOT OLMAVANTI_CHIAVE_RILASCI MATCHES "^[A-Za-z0-9_-]+$")
  message(FATAL_ERROR "OLMAVANTI_CHIAVE_RILASCI must be base64url")
endif()
add_compile_definitions(OLMAVANTI_VERSIONE="${OLMAVANTI_VERSIONE}")
if(OLMAVANTI_CHIAVE_RILASCI)
  message(WARNING "this build trusts the release key ${OLMAVANTI_CHIAVE_RILASCI}, not the built-in one")
  add_compile_definitions(OLMAVANTI_CHIAVE_RILASCI_PROVA="${OLMAVANTI_CHIAVE_RILASCI}")
endif()
