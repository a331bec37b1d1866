# Release manifests from outside: arbitrary texts, and arbitrary payloads correctly signed by
# the release key, fed to verificaManifest. The manifest sources carry the instrumentation.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_manifest ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
                 ${PROJECT_SOURCE_DIR}/src/core/aggiornamenti/manifest.cpp)
  target_include_directories(fuzz_manifest PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(fuzz_manifest PRIVATE olmavanti_proto QCoro6::Core)
  set(_san -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(fuzz_manifest PRIVATE ${_san})
  target_link_options(fuzz_manifest PRIVATE ${_san})
  # New finds go to the build tree; the checked-in corpus (regressions included) is read first.
  # -max_len lets inputs reach nesting far deeper than the parser accepts.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus/manifest)
  add_test(NAME fuzz_manifest COMMAND fuzz_manifest -max_total_time=20 -max_len=262144 -rss_limit_mb=2048 -print_final_stats=1
                                 ${CMAKE_CURRENT_BINARY_DIR}/corpus/manifest ${CMAKE_CURRENT_LIST_DIR}/corpus/manifest)
  set_tests_properties(fuzz_manifest PROPERTIES TIMEOUT 120)
  list(APPEND OLMAVANTI_FUZZ_TARGET fuzz_manifest)
endif()
