# Prepares a device with a large ledger and an unlocked vault for bench/scrivania.sh, which
# measures the real application (idle CPU and memory, CPU from a request to its notification).
add_executable(scrivania_prepara ${CMAKE_CURRENT_LIST_DIR}/scrivania_prepara.cpp)
target_link_libraries(scrivania_prepara PRIVATE olmavanti_app)
target_include_directories(scrivania_prepara PRIVATE ${PROJECT_SOURCE_DIR}/tests)
