# The fuzzers: libFuzzer targets built only with clang when ORV_BUILD_FUZZERS is on. Their tests
# (label "fuzz") run a bounded number of inputs from their seed corpora: the manifest fuzzer from
# real manifests, the trusted comment fuzzer from signatures' comments. New inputs go to a corpus
# folder in the build tree, findings to the build tree as well.
if(ORV_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "ORV_BUILD_FUZZERS needs clang; the fuzzers are not built")
  else()
    # orv_add_fuzzer(<name> <runs> <seconds> <dictionary> <seed corpus> <sources>...): the target
    # <name> from tests/update/<name>.cpp and <sources> (compiled into it again so that libFuzzer's
    # coverage instrumentation reaches them; the rest comes from the library), and its test.
    function(orv_add_fuzzer name runs seconds dictionary corpus)
      add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/update/${name}.cpp ${ARGN})
      target_compile_options(${name} PRIVATE ${ORV_WARNINGS}
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${name} PRIVATE orv_base)
      set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
      file(MAKE_DIRECTORY ${work_corpus})
      add_test(NAME ${name}
        COMMAND ${name} -runs=${runs} -max_total_time=${seconds} -max_len=4096 -timeout=10
                -dict=${CMAKE_CURRENT_SOURCE_DIR}/update/${dictionary}
                -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-
                ${work_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/update/${corpus})
      set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 180)
    endfunction()

    orv_add_fuzzer(manifest_fuzzer 200000 60 manifest.dict corpus
      ${CMAKE_SOURCE_DIR}/update/manifest.cpp
      ${CMAKE_SOURCE_DIR}/update/manifest_choice.cpp
      ${CMAKE_SOURCE_DIR}/update/portable_file_name.cpp
      ${CMAKE_SOURCE_DIR}/update/case_folding.cpp)
    # The comment's readers are a few lines: three seconds cover them (the leg keeps its time).
    orv_add_fuzzer(trusted_comment_fuzzer 1000000 3 comment.dict comment_corpus
      ${CMAKE_SOURCE_DIR}/update/manifest_signature.cpp)
  endif()
endif()
