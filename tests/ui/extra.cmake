# Private X servers of the scripts: shells starting them together never share one.
add_test(NAME ui_parallel_private_displays
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ui/parallel_displays.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(ui_parallel_private_displays PROPERTIES LABELS ui TIMEOUT 120)
