# The publisher tool's tests link its library.
if(TARGET tools_tests)
  target_link_libraries(tools_tests PRIVATE orv_publish)
endif()
