# What `chiave esegui` adds to a request: bench/chiave_esegui.sh runs it and prints the figures.
add_executable(bench_chiave_esegui ${CMAKE_CURRENT_LIST_DIR}/chiave_esegui.cpp)
target_link_libraries(bench_chiave_esegui PRIVATE olmavanti_motore olmavanti_vault GTest::gtest Qt6::Network)
target_include_directories(bench_chiave_esegui PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_chiave_esegui PRIVATE OLMAVANTI_DIR_BIN="${PROJECT_BINARY_DIR}/bin")
