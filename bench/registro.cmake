# Replaying a 10,000-entry ledger against verifying its signatures alone.
add_executable(bench_registro ${CMAKE_CURRENT_LIST_DIR}/registro.cpp)
target_link_libraries(bench_registro PRIVATE benchmark::benchmark olmavanti_stato)
target_include_directories(bench_registro PRIVATE ${PROJECT_SOURCE_DIR}/tests)
