# The test publisher server (tests/support/test_server.cpp) runs on cpp-httplib, which Debian
# ships as a compiled library; its compile definitions must match the library's build, so they
# come from pkg-config and stay private to the support library.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(orv_test_support PRIVATE PkgConfig::CPP_HTTPLIB)
