# Windows unit tests, cross-built with GoogleTest from Debian's sources and run under wine by
# CTest (label "windows"). Included by cmake/windows.cmake when ORV_BUILD_TESTS is on. The test
# publisher server is built on cpp-httplib's header (ORV_WINDOWS_HTTPLIB, unpacked by
# scripts/build-windows.sh); suites or cases that need Linux-only pieces (X11, fork/exec, locales,
# the openssl and minisign programs) stay out, each named with its reason below.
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
# The same probe started as on a Windows 7 without SetDefaultDllDirectories.
add_executable(orv_entry_probe_legacy WIN32 ${CMAKE_SOURCE_DIR}/platform/entry_point_win.cpp
               ${tests}/windows/entry_point_probe.cpp ${tests}/windows/entry_point_probe_legacy.cpp)
target_compile_options(orv_entry_probe_legacy PRIVATE ${ORV_WARNINGS})
target_link_libraries(orv_entry_probe_legacy PRIVATE orv_core)
set_target_properties(orv_entry_probe_legacy PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The same probe with every load of the delay-load hook failing: the helper loads by name.
add_executable(orv_entry_probe_fallback WIN32 ${CMAKE_SOURCE_DIR}/platform/entry_point_win.cpp
               ${tests}/windows/entry_point_probe.cpp ${tests}/windows/entry_point_probe_fallback.cpp)
target_compile_options(orv_entry_probe_fallback PRIVATE ${ORV_WARNINGS})
target_link_libraries(orv_entry_probe_fallback PRIVATE orv_core)
set_target_properties(orv_entry_probe_fallback PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_library(orv_planted_dll SHARED ${tests}/windows/planted_dll.cpp)
set_target_properties(orv_planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The publisher tool's password prompt, started by the console test below.
add_executable(orv_password_prompt_probe ${tests}/platform/password_prompt_probe.cpp)
target_link_libraries(orv_password_prompt_probe PRIVATE orv_core)
set_target_properties(orv_password_prompt_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Another program that holds a file without sharing it for a while.
add_executable(orv_file_holder ${tests}/windows/file_holder.cpp)
set_target_properties(orv_file_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Trusts the end-to-end tests' certificate authority inside their temporary wine prefix.
add_executable(orv_trust_ca ${tests}/windows/trust_ca.cpp)
target_link_libraries(orv_trust_ca PRIVATE crypt32)
set_target_properties(orv_trust_ca PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The test publisher server and the refusing listener, on Winsock. cpp-httplib is built here
# without TLS (its TLS needs OpenSSL, which is not cross-built, and wine's Schannel verifies no
# certificate, so a refusal could not be shown anyway): the tests of certificate refusals run in
# the Linux suite only, and test_certificates_stub.cpp stands in for the openssl-made set.
set(ORV_WINDOWS_HTTPLIB "" CACHE PATH "Folder whose include/ holds cpp-httplib's httplib.h")
if(NOT EXISTS "${ORV_WINDOWS_HTTPLIB}/include/httplib.h")
  message(FATAL_ERROR "ORV_WINDOWS_HTTPLIB must name the cpp-httplib unpacked by scripts/build-windows.sh")
endif()
add_library(orv_win_test_support STATIC ${tests}/support/test_server.cpp
            ${tests}/support/refusing_listener.cpp ${tests}/support/test_socket_win.cpp
            ${tests}/support/test_proxy.cpp
            ${tests}/support/environment_variables_win.cpp ${tests}/windows/test_certificates_stub.cpp)
target_include_directories(orv_win_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(orv_win_test_support SYSTEM PRIVATE ${ORV_WINDOWS_HTTPLIB}/include)
target_compile_options(orv_win_test_support PRIVATE ${ORV_WARNINGS})
# A full disk is Linux's /dev/full seen through wine's drive Z: (the Linux root): wine reports its
# ENOSPC as ERROR_DISK_FULL, which the C runtime turns back into ENOSPC, as on a full Windows disk.
target_compile_definitions(orv_win_test_support PUBLIC ORV_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                        ORV_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                                        ORV_TEST_FULL_DEVICE="Z:/dev/full"
                                                        ORV_TEST_MISSING_DRIVE="Q:\\\\")
target_link_libraries(orv_win_test_support PUBLIC orv_core ws2_32)

# name, sources..., then GTEST_FILTER and the filter when some tests need Linux-only pieces,
# SERVER when the tests use the test publisher server, and SHARDS and a count to run a long suite
# as that many processes side by side (<name>_0, <name>_1, ...: googletest's own sharding).
function(orv_windows_test name)
  cmake_parse_arguments(ARG "SERVER" "GTEST_FILTER;SHARDS" "" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:orv_resources>)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_compile_definitions(${name} PRIVATE ORV_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE orv_core gtest gmock gtest_main)
  if(ARG_SERVER)
    target_link_libraries(${name} PRIVATE orv_win_test_support)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(${name} orv_marker orv_entry_probe orv_entry_probe_legacy orv_entry_probe_fallback orv_planted_dll orv_trust_ca orv_file_holder)
  set(filter)
  if(ARG_GTEST_FILTER)
    set(filter --gtest_filter=${ARG_GTEST_FILTER})
  endif()
  if(NOT ARG_SHARDS)
    add_test(NAME ${name} COMMAND ${ORV_WINE} $<TARGET_FILE:${name}> ${filter}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT 600)
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}_${shard} COMMAND ${ORV_WINE} $<TARGET_FILE:${name}> ${filter}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}_${shard} PROPERTIES LABELS windows TIMEOUT 600
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

orv_windows_test(win_platform_tests ${tests}/windows/platform_win_test.cpp
                 ${tests}/windows/sodium_link_test.cpp ${tests}/platform/patient_file_ops_test.cpp
                 ${tests}/platform/utf16_test.cpp ${tests}/windows/taskbar_progress_win_test.cpp
                 ${tests}/windows/display_scale_win_test.cpp ${tests}/platform/secret_buffer_test.cpp
                 ${tests}/windows/secret_file_win_test.cpp
                 ${tests}/windows/folder_protection_win_test.cpp
                 ${tests}/platform/folder_protection_test.cpp)
# A Unix link among the download folder's parents, made beforehand: wine cannot make one itself.
add_test(NAME win_linked_parent_tests
         COMMAND bash ${tests}/windows/linked_parent.sh ${ORV_WINE} $<TARGET_FILE:win_platform_tests>
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(win_linked_parent_tests PROPERTIES LABELS windows TIMEOUT 300)
orv_windows_test(win_held_file_tests ${tests}/windows/held_file_win_test.cpp)
# Ctrl+C at the password prompt; alone in its program, as it replaces the process's console.
orv_windows_test(win_password_prompt_tests ${tests}/windows/password_prompt_win_test.cpp)
add_dependencies(win_password_prompt_tests orv_password_prompt_probe)
orv_windows_test(win_app_tests ${tests}/app/launcher_controller_test.cpp)
orv_windows_test(win_update_tests ${tests}/update/folder_config_test.cpp
                 ${tests}/windows/folder_config_win_test.cpp
                 ${tests}/update/manifest_test.cpp ${tests}/update/manifest_choice_test.cpp
                 ${tests}/update/portable_file_name_test.cpp ${tests}/update/number_file_test.cpp
                 ${tests}/windows/manifest_win_test.cpp)
# md5sum is a Linux program: the comparison with it runs in the Linux suite only.
orv_windows_test(win_download_tests ${tests}/download/md5_test.cpp ${tests}/download/packet_table_test.cpp
                 ${tests}/download/download_progress_test.cpp ${tests}/download/held_files_test.cpp
                 ${tests}/download/piece_digest_test.cpp ${tests}/download/piece_journal_test.cpp
                 ${tests}/download/partial_file_handle_test.cpp
                 ${tests}/download/digest_follower_test.cpp
                 GTEST_FILTER -VerifyFileTest.FilesAroundTheReadPieceMatchMd5sum)
orv_windows_test(win_ui_tests ${tests}/ui/status_format_test.cpp ${tests}/ui/window_shape_test.cpp
                 ${tests}/ui/click_guard_test.cpp ${tests}/ui/bm_progress_test.cpp
                 ${tests}/ui/window_layout_test.cpp)
# The taskbar button's progress through a recording fake, also over a whole run on the server.
orv_windows_test(win_taskbar_tests ${tests}/ui/taskbar_progress_test.cpp SERVER)
orv_windows_test(win_launch_tests ${tests}/launch/launch_game_state_test.cpp)
orv_windows_test(win_network_tests ${tests}/network/http_request_test.cpp
                 ${tests}/network/http_client_test.cpp ${tests}/network/file_lease_test.cpp SERVER)

# The suites on the test publisher server. Left out, by name:
# - certificate refusals and the https-to-http redirect: no TLS in this server (see above);
# - signed releases: keys and signatures are made by running Debian's minisign, a Linux program
#   (those cases run in the Linux suite);
# - the proxy named by the environment: on Windows the user's proxy settings come first (the
#   proxy suite below shows them);
# - links in the place of packet files: the fixture makes its links with
#   std::filesystem::create_symlink, which mingw-w64's libstdc++ does not implement.
orv_windows_test(win_network_server_tests ${tests}/network/download_file_test.cpp
                 ${tests}/network/curl_transfer_test.cpp ${tests}/windows/fltk_lock_environment.cpp SERVER
                 SHARDS 2
                 GTEST_FILTER -DownloadFileTest.ACertificateThatFailsVerificationHasACodeOfItsOwn:CurlTransferTest.AnHttpsAddressIsNeverRedirectedToPlainHttp:CurlTransferTest.ACertificateThatFailsVerificationIsNamedAsSuch)
# The whole download run, into the default download folder (<data directory>\BMGame\石沼传说).
orv_windows_test(win_download_state_tests ${tests}/download/download_state_test.cpp
                 ${tests}/download/delivery_run_test.cpp SERVER
                 SHARDS 3
                 GTEST_FILTER -DownloadRunTest.LinksInThePlaceOfPacketFilesAreRemovedNotFollowed:DownloadRunTest.AHardLinkedPartialFileIsRefusedAndLeftAlone)
# The randomized soak of the download run, in the default download folder
# (<data directory>\BMGame\石沼传说), with fewer seeds than on Linux.
orv_windows_test(win_download_soak_tests ${tests}/download/download_soak_test.cpp SERVER)
set_tests_properties(win_download_soak_tests PROPERTIES ENVIRONMENT "ORV_SOAK_COUNT=4")
orv_windows_test(win_init_state_tests ${tests}/update/init_state_test.cpp SERVER SHARDS 3
                 GTEST_FILTER -SignedUpdateCheckTest.*:*/AcceptedSignatureTest.*:*/KeptSignatureTest.*:*/RefusedSignatureTest.*:*/ReleaseFloorTest.*:*/ReleaseExpiryTest.*:UpdateCheckTest.AProxyThatAsksForCredentialsIsNamedAfterTheUsualAttempts)

# The user's proxy settings in this prefix's registry, a download through the tests' own proxy,
# and the reading of the proxy lists.
orv_windows_test(win_proxy_tests ${tests}/windows/system_proxy_win_test.cpp
                 ${tests}/support/test_proxy.cpp ${tests}/support/test_socket_win.cpp
                 ${tests}/platform/proxy_rules_test.cpp ${tests}/platform/auto_proxy_logon_test.cpp)
# It changes the prefix's proxy settings, which every other suite's transfers would follow.
set_tests_properties(win_proxy_tests PROPERTIES RUN_SERIAL TRUE)
