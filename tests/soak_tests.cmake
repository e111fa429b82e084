# Read by CTest after the tests discovered in the test programs (tests/CMakeLists.txt). The
# randomized soak of the download run (download_soak_test.cpp) takes about two minutes: it runs
# once, in the ThreadSanitizer leg of the test command, which runs the label "download"; the label
# "soak" keeps it out of the ASan+UBSan leg. A name listed here that its program no longer has
# stops CTest, as in plain_only_tests.cmake.
if(DEFINED download_tests_TESTS)
  set(test DownloadSoakTest.EveryPacketCompletesAndNothingButThePacketIsEverBooked)
  list(FIND download_tests_TESTS "${test}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "tests/soak_tests.cmake names ${test}, which download_tests lacks")
  endif()
  # A high cost makes CTest start it first, so that the leg's other tests run beside it.
  set_tests_properties("${test}" PROPERTIES LABELS "download;soak" COST 10000)
endif()
