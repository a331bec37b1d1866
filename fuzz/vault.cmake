# What the vault client takes from outside: encrypted strings (type 2 and RSA), the account's
# PKCS#8 key, and sync answers, as raw text and inside a well-formed sync skeleton. The
# encrypted-string and sync sources are compiled into the target so that they carry the fuzzer's
# coverage and the sanitizers; only this target is instrumented. cifrario.cpp also holds a
# coroutine, and clang 14 cannot emit coroutine frames with the fuzzer's coverage and UBSan
# together ("Cannot represent a difference across sections"): that file keeps coverage and ASan
# and leaves out UBSan. The rest of the client (session, HTTP, coroutines) comes uninstrumented
# from olmavanti_vault; its copies of voci.cpp and cifrario.cpp are never pulled in.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_vault_dir ${PROJECT_SOURCE_DIR}/src/core/vault)
  add_executable(fuzz_vault ${CMAKE_CURRENT_LIST_DIR}/vault.cpp ${_vault_dir}/voci.cpp ${_vault_dir}/cifrario.cpp)
  set_source_files_properties(${_vault_dir}/cifrario.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=undefined)
  target_include_directories(fuzz_vault PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(fuzz_vault PRIVATE olmavanti_vault olmavanti_proto olmavanti_stato OpenSSL::Crypto Qt6::Core
                                           Qt6::Concurrent QCoro6::Core)
  set(_san -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(fuzz_vault PRIVATE ${_san})
  target_link_options(fuzz_vault PRIVATE ${_san})
  # New finds go to the build tree; the checked-in corpus (regressions included) is read first.
  # -max_len lets inputs reach nesting far deeper than the parser accepts.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus/vault)
  add_test(NAME fuzz_vault COMMAND fuzz_vault -max_total_time=20 -max_len=262144 -rss_limit_mb=2048 -print_final_stats=1
                                 ${CMAKE_CURRENT_BINARY_DIR}/corpus/vault ${CMAKE_CURRENT_LIST_DIR}/corpus/vault)
  set_tests_properties(fuzz_vault PROPERTIES TIMEOUT 120)
  list(APPEND OLMAVANTI_FUZZ_TARGET fuzz_vault)
endif()
