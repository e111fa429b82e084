# End-to-end tests: the real OrvDownloader under Xvfb, driven with xdotool, against a real nginx
# serving releases made by OrvPublish (scripts: tests/e2e/). They share one port and the
# single-instance guard, so they never run at the same time (RESOURCE_LOCK).
set(ORV_E2E_PORT 18473 CACHE STRING "Port of the end-to-end tests' nginx on 127.0.0.1")
set(e2e_scripts ${CMAKE_CURRENT_SOURCE_DIR}/e2e)

# The launcher under test is the product binary built on its own with the test server's URL.
# The three variants (this one, TLS, signed) are built in one tree one after the other
# (build_launcher.sh), in the order that recompiles least: the signed variant differs from this
# one in its release keys only (one file), the TLS one in its URL (the core library).
add_test(NAME e2e_build_launcher
  COMMAND bash ${e2e_scripts}/build_launcher.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/e2e-launcher
          ${ORV_E2E_PORT} ${CMAKE_CXX_COMPILER})
set_tests_properties(e2e_build_launcher PROPERTIES
  LABELS e2e FIXTURES_SETUP orv_e2e_launcher RESOURCE_LOCK orv_e2e TIMEOUT 1500)

# The same launcher with an https manifest URL, for the roads over TLS.
add_test(NAME e2e_build_launcher_tls
  COMMAND bash ${e2e_scripts}/build_launcher.sh ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/e2e-launcher-tls ${ORV_E2E_PORT} "${CMAKE_CXX_COMPILER}" https)
set_tests_properties(e2e_build_launcher_tls PROPERTIES
  LABELS e2e FIXTURES_SETUP orv_e2e_launcher_tls RESOURCE_LOCK orv_e2e TIMEOUT 1500
  DEPENDS e2e_build_signed_launcher)
foreach(scenario tls_road tls_untrusted)
  add_test(NAME e2e_${scenario} COMMAND bash ${e2e_scripts}/scenarios.sh ${scenario})
  set_tests_properties(e2e_${scenario} PROPERTIES
    LABELS e2e FIXTURES_REQUIRED orv_e2e_launcher_tls RESOURCE_LOCK orv_e2e
    TIMEOUT 180 ENVIRONMENT "ORV_E2E_BUILD=${CMAKE_BINARY_DIR};ORV_E2E_PORT=${ORV_E2E_PORT}")
endforeach()

foreach(scenario full_road second_copy resume_after_kill disk_full new_version_ok
                 new_version_cancel chinese_folder_utf8 chinese_folder_gbk
                 default_folder_without_locale installer_trust installer_missing
                 resume_after_close read_only_folder
                 pieces_resume_after_kill)
  add_test(NAME e2e_${scenario} COMMAND bash ${e2e_scripts}/scenarios.sh ${scenario})
  # Exit code 77: a scenario that mounts a file system skipped itself outside CI without root.
  set_tests_properties(e2e_${scenario} PROPERTIES
    LABELS e2e FIXTURES_REQUIRED orv_e2e_launcher RESOURCE_LOCK orv_e2e TIMEOUT 180
    SKIP_RETURN_CODE 77
    ENVIRONMENT "ORV_E2E_BUILD=${CMAKE_BINARY_DIR};ORV_E2E_PORT=${ORV_E2E_PORT}")
endforeach()

# The signed variant: trusts a release key made with minisign and one made by OrvPublish (kept in
# e2e-keys); its scenarios show the signed road with each and every refusal of a release whose
# signature does not hold.
add_test(NAME e2e_build_signed_launcher
  COMMAND bash ${e2e_scripts}/build_signed_launcher.sh ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/e2e-launcher-signed ${ORV_E2E_PORT} ${CMAKE_BINARY_DIR}/e2e-keys
          $<TARGET_FILE:OrvPublish> ${CMAKE_CXX_COMPILER})
set_tests_properties(e2e_build_signed_launcher PROPERTIES
  LABELS e2e FIXTURES_SETUP orv_e2e_signed_launcher RESOURCE_LOCK orv_e2e TIMEOUT 1500
  DEPENDS e2e_build_launcher)

foreach(scenario signed_road signed_road_publisher signed_refusals)
  add_test(NAME e2e_${scenario} COMMAND bash ${e2e_scripts}/scenarios.sh ${scenario})
  set_tests_properties(e2e_${scenario} PROPERTIES
    LABELS e2e FIXTURES_REQUIRED orv_e2e_signed_launcher
    RESOURCE_LOCK orv_e2e TIMEOUT 240
    ENVIRONMENT "ORV_E2E_BUILD=${CMAKE_BINARY_DIR};ORV_E2E_PORT=${ORV_E2E_PORT}")
endforeach()
