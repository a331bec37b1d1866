# Arbitrary envelopes and payloads fed to Stato::applica on a populated state. The ledger
# module's sources are compiled into the target so that they carry the fuzzer's coverage and
# the sanitizers; only this target is instrumented.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(GLOB _stato_sorgenti CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/core/stato/*.cpp)
  add_executable(fuzz_applica ${CMAKE_CURRENT_LIST_DIR}/applica.cpp ${_stato_sorgenti})
  target_include_directories(fuzz_applica PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_applica PRIVATE olmavanti_proto Qt6::Concurrent)
  set(_san -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(fuzz_applica PRIVATE ${_san})
  target_link_options(fuzz_applica PRIVATE ${_san})
  # New finds go to the build tree; the checked-in corpus (regressions included) is read first.
  # -max_len lets inputs reach nesting far deeper than the parser accepts.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus/applica)
  add_test(NAME fuzz_applica COMMAND fuzz_applica -max_total_time=20 -max_len=262144 -rss_limit_mb=2048 -print_final_stats=1
                                 ${CMAKE_CURRENT_BINARY_DIR}/corpus/applica ${CMAKE_CURRENT_LIST_DIR}/corpus/applica)
  set_tests_properties(fuzz_applica PROPERTIES TIMEOUT 120)
  list(APPEND OLMAVANTI_FUZZ_TARGET fuzz_applica)
endif()
