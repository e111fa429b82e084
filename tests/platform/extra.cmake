# The dependency script generates the locales the code-page tests need, or stops loudly.
add_test(NAME platform_install_deps_locales
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/install_deps_locales.sh ${CMAKE_SOURCE_DIR})
# COST: started first, not last (tests/tools/extra.cmake says why).
set_tests_properties(platform_install_deps_locales PROPERTIES LABELS platform TIMEOUT 60 COST 20)
