# Tests of the disk daemon; each starts its own daemon (FUSE must be available).
pkg_check_modules(TESSARIND_ORACLES REQUIRED IMPORTED_TARGET libcrypto nettle)
warden_add_test(tessarind_tests
  SOURCES tests/daemon_test.cpp
  LIBS tessarin_client PkgConfig::TESSARIND_ORACLES PkgConfig::FUSE3 Threads::Threads)
target_include_directories(tessarind_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
add_dependencies(tessarind_tests tessarind)
