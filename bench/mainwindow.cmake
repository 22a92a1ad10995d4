# One rights check of a governed command, with the program's own main window, on PostgreSQL and SQLite.
kv_bench(bench_rights GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow/bench_rights.cpp
  LIBS kv_mainwindow kv_datastore_testdb)
