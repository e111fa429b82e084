# Windows unit tests, cross-built with GoogleTest from Debian's sources and run under wine by
# CTest (label "windows"). Included by cmake/windows.cmake when ORV_BUILD_TESTS is on. Suites that
# need Linux-only pieces (the cpp-httplib test server, X11, fork/exec, locales) stay out.
set(ORV_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
set(ORV_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Runs the Windows test programs")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ORV_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()
set(tests ${CMAKE_SOURCE_DIR}/tests)

# The stand-in installer the platform tests and the end-to-end road start.
add_executable(orv_marker ${tests}/windows/marker_program.cpp)
set_target_properties(orv_marker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The real WinMain with a probe for a body, and the DLL the platform tests plant beside it.
add_executable(orv_entry_probe WIN32 ${CMAKE_SOURCE_DIR}/platform/entry_point_win.cpp
               ${tests}/windows/entry_point_probe.cpp)
target_compile_options(orv_entry_probe PRIVATE ${ORV_WARNINGS})
target_link_libraries(orv_entry_probe PRIVATE orv_core)
set_target_properties(orv_entry_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_library(orv_planted_dll SHARED ${tests}/windows/planted_dll.cpp)
set_target_properties(orv_planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Another program that holds a file without sharing it for a while.
add_executable(orv_file_holder ${tests}/windows/file_holder.cpp)
set_target_properties(orv_file_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Trusts the end-to-end tests' certificate authority inside their temporary wine prefix.
add_executable(orv_trust_ca ${tests}/windows/trust_ca.cpp)
target_link_libraries(orv_trust_ca PRIVATE crypt32)
set_target_properties(orv_trust_ca PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# name, sources..., then GTEST_FILTER and the filter when some tests need Linux-only pieces.
function(orv_windows_test name)
  cmake_parse_arguments(ARG "" "GTEST_FILTER" "" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:orv_resources>)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_compile_definitions(${name} PRIVATE ORV_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE orv_core gtest gmock gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(${name} orv_marker orv_entry_probe orv_planted_dll orv_trust_ca orv_file_holder)
  set(filter)
  if(ARG_GTEST_FILTER)
    set(filter --gtest_filter=${ARG_GTEST_FILTER})
  endif()
  add_test(NAME ${name} COMMAND ${ORV_WINE} $<TARGET_FILE:${name}> ${filter}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT 300)
endfunction()

orv_windows_test(win_platform_tests ${tests}/windows/platform_win_test.cpp
                 ${tests}/windows/sodium_link_test.cpp ${tests}/platform/patient_file_ops_test.cpp)
orv_windows_test(win_held_file_tests ${tests}/windows/held_file_win_test.cpp)
orv_windows_test(win_app_tests ${tests}/app/launcher_controller_test.cpp)
orv_windows_test(win_update_tests ${tests}/update/folder_config_test.cpp
                 ${tests}/update/manifest_test.cpp ${tests}/update/manifest_choice_test.cpp
                 ${tests}/update/portable_file_name_test.cpp)
# md5sum is a Linux program: the comparison with it runs in the Linux suite only.
orv_windows_test(win_download_tests ${tests}/download/md5_test.cpp ${tests}/download/packet_table_test.cpp
                 ${tests}/download/download_progress_test.cpp ${tests}/download/held_files_test.cpp
                 GTEST_FILTER -VerifyFileTest.FilesAroundTheReadPieceMatchMd5sum)
orv_windows_test(win_ui_tests ${tests}/ui/status_format_test.cpp ${tests}/ui/window_shape_test.cpp
                 ${tests}/ui/click_guard_test.cpp ${tests}/ui/bm_progress_test.cpp)
orv_windows_test(win_launch_tests ${tests}/launch/launch_game_state_test.cpp)
orv_windows_test(win_network_tests ${tests}/network/http_request_test.cpp)
