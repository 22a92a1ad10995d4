kv_bench(bench_link SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp LIBS kv_instrument kv_vktsim)
add_dependencies(bench_link vkt-sim)
