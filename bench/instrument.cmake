kv_bench(bench_instrument SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_instrument.cpp LIBS kv_instrument kv_vktsim)
