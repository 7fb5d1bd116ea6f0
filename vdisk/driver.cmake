# Driver control of libTessarin: talks to the disk daemon (tessarind/) through the
# client library of its socket protocol.
set(TESSARIN_DRIVER_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/driver_control.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/driver_port.cpp
)
target_sources(Tessarin PRIVATE ${TESSARIN_DRIVER_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/src/driver_exports.cpp)
target_link_libraries(Tessarin PRIVATE tessarin_client)

if(WARDEN_TESTS)
  pkg_check_modules(TESSARIN_DRIVER_ORACLES REQUIRED IMPORTED_TARGET libcrypto nettle)
  # The control steps against a recording driver.
  warden_add_test(vdisk_driver_control_tests
    SOURCES tests/driver_control_test.cpp ${TESSARIN_DRIVER_SOURCES}
    LIBS tessarin_frame tessarin_client PkgConfig::TESSARIN_DRIVER_ORACLES)
  target_include_directories(vdisk_driver_control_tests PRIVATE src)
  # The exports called from several threads at once, against a fake driver.
  warden_add_test(vdisk_thread_tests
    SOURCES tests/threads_test.cpp src/exports.cpp src/driver_exports.cpp ${TESSARIN_DRIVER_SOURCES}
    LIBS tessarin_frame tessarin_client)
  target_include_directories(vdisk_thread_tests PRIVATE src)
  # The library's exports with a real daemon (FUSE needed).
  warden_add_test(vdisk_driver_daemon_tests
    SOURCES tests/driver_daemon_test.cpp
    LIBS Tessarin tessarin_client warden_core PkgConfig::TESSARIN_DRIVER_ORACLES)
  target_include_directories(vdisk_driver_daemon_tests PRIVATE include)
  add_dependencies(vdisk_driver_daemon_tests tessarind)
endif()
