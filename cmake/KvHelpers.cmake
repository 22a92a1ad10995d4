# kv_test(NAME [GUI] LABELS <labels...> SOURCES <files...> LIBS <libs...> [TIMEOUT s])
# One GoogleTest program whose cases CTest discovers one by one, each carrying the labels given.
# GUI gives it a QApplication on the offscreen platform; otherwise it has a QCoreApplication.
function(kv_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(main kv_testmain_gui)
  else()
    set(main kv_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${main} kv_testsupport ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # kv_tests_unit_sim builds every program the unit and sim tests need, and no other.
  if("unit" IN_LIST T_LABELS OR "sim" IN_LIST T_LABELS)
    if(NOT TARGET kv_tests_unit_sim)
      add_custom_target(kv_tests_unit_sim)
    endif()
    add_dependencies(kv_tests_unit_sim ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kv_bench(NAME [GUI] SOURCES <files...> LIBS <libs...>)
# GUI gives it a QApplication on the offscreen platform; otherwise it has a QCoreApplication.
function(kv_bench name)
  cmake_parse_arguments(B "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES} ${PROJECT_SOURCE_DIR}/bench/benchmain.cpp)
  target_link_libraries(${name} PRIVATE ${B_LIBS} Qt6::Core benchmark::benchmark)
  if(B_GUI)
    target_compile_definitions(${name} PRIVATE KV_BENCH_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
endfunction()
