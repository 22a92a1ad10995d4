# The live graph at 500,000 points per series (an eight-hour run at every record), drawn offscreen.
kv_bench(bench_graph GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/widgets/bench_graph.cpp
  LIBS kv_testrunviews)
