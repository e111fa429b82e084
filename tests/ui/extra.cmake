# Screenshot tests in a binary of their own, which runs them on a private X server.
add_executable(ui_screenshot_tests ${CMAKE_CURRENT_SOURCE_DIR}/ui/screenshot_views.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/ui/private_display_main.cpp)
target_compile_options(ui_screenshot_tests PRIVATE ${ORV_WARNINGS})
target_link_libraries(ui_screenshot_tests PRIVATE orv_test_support)
gtest_discover_tests(ui_screenshot_tests
  PROPERTIES LABELS ui
  DISCOVERY_TIMEOUT 60)
