# Read by CTest after the tests discovered in the test programs (tests/CMakeLists.txt). The tests
# that the sanitizer builds skip, because they hash 4 GiB and that takes minutes with the
# sanitizers' checks, get the label "plain" besides their folder's, so that the test command's
# plain-build leg runs them (ctest -L plain). A name listed here that its program no longer has
# stops CTest: a renamed test must not drop out of every leg unnoticed.
if(DEFINED download_tests_TESTS)
  foreach(test DownloadRunTest.APacketPastFourGibibytesResumesPastTheMarkAndVerifies
               LargeFileDigestTest.PastFourGibibytesMatchesMd5sum)
    list(FIND download_tests_TESTS "${test}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "tests/plain_only_tests.cmake names ${test}, which download_tests lacks")
    endif()
    set_tests_properties("${test}" PROPERTIES LABELS "download;plain")
  endforeach()
endif()
