# The vault client: decrypting a 5,000-item sync, searching 10,000 items, the master key.
add_executable(bench_vault ${CMAKE_CURRENT_LIST_DIR}/vault_bench.cpp)
target_link_libraries(bench_vault PRIVATE olmavanti_vault benchmark::benchmark)
