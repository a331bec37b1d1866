# A key request on a device with a 10,000-item vault: from the relay's "richiesta" frame to the
# pending request, and from the person's decision to the answer posted.
add_executable(bench_richieste ${CMAKE_CURRENT_LIST_DIR}/richieste.cpp)
target_link_libraries(bench_richieste PRIVATE benchmark::benchmark olmavanti_motore Qt6::HttpServer)
target_include_directories(bench_richieste PRIVATE ${PROJECT_SOURCE_DIR}/tests)
