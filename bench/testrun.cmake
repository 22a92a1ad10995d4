# One live record of a run handled from its bytes to the stored row and the updated fit, on SQLite and
# PostgreSQL.
kv_bench(bench_testrun
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testrun/bench_testrun.cpp
  LIBS kv_testrun kv_vktsim kv_datastore_testdb)
