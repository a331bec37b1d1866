# One static library per module. Sources are every .cpp of the module's folder, so a new
# file needs no CMake edit. Headers are included by their path under src/
# ("core/proto/protocollo.h"), but a layer's include root shows only that layer: the core sees
# "core/..." and, where it links the platform layer, "piattaforma/..."; never the application or
# the screens. A module links only the modules below it, so a call in the wrong direction fails
# to link and an include in the wrong direction fails to compile.
function(olmavanti_radice strato risultato)
  set(_radice ${PROJECT_BINARY_DIR}/radici/${strato})
  if(NOT EXISTS ${_radice}/${strato})
    file(MAKE_DIRECTORY ${_radice})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${strato} ${_radice}/${strato} SYMBOLIC)
  endif()
  set(${risultato} ${_radice} PARENT_SCOPE)
endfunction()

function(olmavanti_modulo nome cartella)
  cmake_parse_arguments(M "" "STRATO" "DIPENDE" ${ARGN})
  file(GLOB _sorgenti CONFIGURE_DEPENDS ${cartella}/*.cpp ${cartella}/*.h)
  add_library(${nome} STATIC ${_sorgenti})
  if(M_STRATO)
    olmavanti_radice(${M_STRATO} _radice)
    target_include_directories(${nome} PUBLIC ${_radice})
  else()
    target_include_directories(${nome} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${nome} PUBLIC ${M_DIPENDE})
endfunction()

# A GoogleTest program: every .cpp of the folder plus the shared test main.
function(olmavanti_test nome cartella)
  cmake_parse_arguments(T "" "TIMEOUT" "DIPENDE" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  file(GLOB _sorgenti CONFIGURE_DEPENDS ${cartella}/*.cpp ${cartella}/*.h)
  add_executable(${nome} ${_sorgenti})
  target_link_libraries(${nome} PRIVATE ${T_DIPENDE} olmavanti_prova_main GTest::gtest GTest::gmock)
  # Shared test helpers: "aiuto/attendi.h" (use it instead of QCoro::waitFor where a task may throw).
  target_include_directories(${nome} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${nome} PRIVATE
    OLMAVANTI_DIR_PROVE="${PROJECT_SOURCE_DIR}/tests"
    OLMAVANTI_DIR_VETTORI="${PROJECT_SOURCE_DIR}/tests/vettori"
    OLMAVANTI_DIR_BIN="${PROJECT_BINARY_DIR}/bin")
  gtest_discover_tests(${nome} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
