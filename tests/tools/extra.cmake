# The publisher tool's tests: its library through tools_tests, its command's exit codes by script.
if(TARGET tools_tests)
  target_link_libraries(tools_tests PRIVATE orv_publish)
endif()
add_test(NAME tools_cli_exit_codes
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/cli_exit_codes.sh $<TARGET_FILE:OrvPublish>)
set_tests_properties(tools_cli_exit_codes PROPERTIES LABELS tools)
# The tool links neither the toolkit nor the window system.
add_test(NAME tools_link_no_toolkit
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_no_toolkit.sh $<TARGET_FILE:OrvPublish>)
set_tests_properties(tools_link_no_toolkit PROPERTIES LABELS tools)
