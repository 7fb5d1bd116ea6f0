# Tests of the disk daemon; each starts its own daemon (FUSE must be available). The
# daemon is one program, not a library: the codec tests build its codec sources in.
pkg_check_modules(TESSARIND_ORACLES REQUIRED IMPORTED_TARGET libcrypto nettle)
warden_add_test(tessarind_tests
  SOURCES tests/daemon_test.cpp tests/codec_test.cpp src/daemon/codec.cpp src/daemon/workers.cpp
  LIBS tessarin_client tessarin_crypto PkgConfig::TESSARIND_ORACLES PkgConfig::FUSE3 Threads::Threads)
target_include_directories(tessarind_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                   ${CMAKE_CURRENT_SOURCE_DIR}/src/daemon)
add_dependencies(tessarind_tests tessarind)
