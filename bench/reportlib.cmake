# Report library: exporting long runs through the built libdravix.so (time and peak memory of the
# exporting process), against the time the database takes just to read the same rows.
kv_bench(bench_reportlib
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reportlib_bench.cpp
          ${PROJECT_SOURCE_DIR}/tests/reportlib/fixturedb.cpp
  LIBS kv_datastore Qt6::Core Qt6::Sql)
target_include_directories(bench_reportlib PRIVATE ${PROJECT_SOURCE_DIR}/tests/reportlib ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(bench_reportlib PRIVATE
  DRAVIX_LIBRARY="$<TARGET_FILE:dravix>" DRAVIX_HARNESS="$<TARGET_FILE:dravix-harness>")
add_dependencies(bench_reportlib dravix dravix-harness)
