# The publisher tool's tests: its library through tools_tests, its command's exit codes by script.
if(TARGET tools_tests)
  target_link_libraries(tools_tests PRIVATE orv_publish)
endif()
add_test(NAME tools_cli_exit_codes
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/cli_exit_codes.sh $<TARGET_FILE:OrvPublish>)
set_tests_properties(tools_cli_exit_codes PROPERTIES LABELS tools)
