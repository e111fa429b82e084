# The manifest fuzzer: a libFuzzer target built only with clang when ORV_BUILD_FUZZERS is on.
# Its test (label "fuzz") runs a bounded number of inputs from the seed corpus of real manifests;
# new inputs go to a corpus folder in the build tree, findings to the build tree as well.
if(ORV_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "ORV_BUILD_FUZZERS needs clang; the manifest fuzzer is not built")
  else()
    # The manifest sources are compiled into the target again so that libFuzzer's coverage
    # instrumentation reaches them; the rest comes from the library.
    add_executable(manifest_fuzzer
      ${CMAKE_CURRENT_SOURCE_DIR}/update/manifest_fuzzer.cpp
      ${CMAKE_SOURCE_DIR}/update/manifest.cpp
      ${CMAKE_SOURCE_DIR}/update/manifest_choice.cpp
      ${CMAKE_SOURCE_DIR}/update/portable_file_name.cpp)
    target_compile_options(manifest_fuzzer PRIVATE ${ORV_WARNINGS}
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(manifest_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(manifest_fuzzer PRIVATE orv_base)

    set(manifest_work_corpus ${CMAKE_CURRENT_BINARY_DIR}/manifest_fuzzer_corpus)
    file(MAKE_DIRECTORY ${manifest_work_corpus})
    add_test(NAME manifest_fuzzer
      COMMAND manifest_fuzzer -runs=200000 -max_total_time=60 -max_len=4096 -timeout=10
              -dict=${CMAKE_CURRENT_SOURCE_DIR}/update/manifest.dict
              -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/manifest_fuzzer-
              ${manifest_work_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/update/corpus)
    set_tests_properties(manifest_fuzzer PROPERTIES LABELS fuzz TIMEOUT 180)
  endif()
endif()
