# Rows stored per second through the data module, one row per live record, on SQLite (WAL) and PostgreSQL;
# one row appended to a run's rows file, synced.
kv_bench(bench_datastore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/datastore/bench_datastore.cpp
  LIBS kv_datastore)
