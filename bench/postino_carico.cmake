# The relay under load (a child process): pushes to a few hundred devices, and ledger appends on
# an empty and a 10,000-entry ledger. bench/postino_carico.sh compares two builds of the relay.
add_executable(bench_postino_carico ${CMAKE_CURRENT_LIST_DIR}/postino_carico.cpp)
target_link_libraries(bench_postino_carico PRIVATE olmavanti_stato Qt6::Network Qt6::WebSockets)
target_include_directories(bench_postino_carico PRIVATE ${PROJECT_SOURCE_DIR}/tests)
