# Stored-run search and reading a stored run back, on a SQLite database of 10,000 runs and 10,000,000
# raw rows (generated once into the temporary folder and reused).
kv_bench(bench_runsearch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/datastore/bench_runsearch.cpp
  LIBS kv_datastore)
