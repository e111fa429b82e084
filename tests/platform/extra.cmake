# The dependency script generates the locales the code-page tests need, or stops loudly.
add_test(NAME platform_install_deps_locales
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/install_deps_locales.sh ${CMAKE_SOURCE_DIR})
# COST: started first, not last (tests/tools/extra.cmake says why).
set_tests_properties(platform_install_deps_locales PROPERTIES LABELS platform TIMEOUT 60 COST 20)
# The password prompt, started on a pseudo-terminal by the prompt's signal tests.
add_executable(password_prompt_probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/password_prompt_probe.cpp)
target_compile_options(password_prompt_probe PRIVATE ${ORV_WARNINGS})
target_link_libraries(password_prompt_probe PRIVATE orv_base)
add_dependencies(platform_tests password_prompt_probe)
target_compile_definitions(platform_tests PRIVATE
  ORV_PASSWORD_PROMPT_PROBE="$<TARGET_FILE:password_prompt_probe>")
