# The publisher tool's tests: its library through tools_tests, its command's exit codes by script.
if(TARGET tools_tests)
  target_link_libraries(tools_tests PRIVATE orv_publish)
endif()
add_test(NAME tools_cli_exit_codes
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/cli_exit_codes.sh $<TARGET_FILE:OrvPublish>)
# COST: the longer script tests start first. Without timings of its own (a fresh build folder),
# CTest starts tests in the order of their COST, then of their number, and these come last: one
# started at the end would finish the run alone.
set_tests_properties(tools_cli_exit_codes PROPERTIES LABELS tools COST 20)
# Keys and signatures exchanged with Debian's minisign. Three keys of minisign's costly default
# scrypt limits (about 1 GiB and a few seconds each) are made or unlocked.
add_test(NAME tools_minisign_interop
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/minisign_interop.sh $<TARGET_FILE:OrvPublish>)
set_tests_properties(tools_minisign_interop PROPERTIES LABELS tools TIMEOUT 300 COST 45)
# The tool links neither the toolkit nor the window system.
add_test(NAME tools_link_no_toolkit
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_no_toolkit.sh $<TARGET_FILE:OrvPublish>)
set_tests_properties(tools_link_no_toolkit PROPERTIES LABELS tools)
