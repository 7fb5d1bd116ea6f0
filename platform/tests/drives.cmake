# The drive services against a real disk daemon and real file-system drivers (FUSE needed;
# the roads a machine does not allow are skipped with their reason).
pkg_check_modules(DRIVES_ORACLES REQUIRED IMPORTED_TARGET libcrypto nettle)
find_package(Qt6 REQUIRED COMPONENTS Core)
warden_add_test(platform_drive_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drive_services_test.cpp
  LIBS warden_platform_drives Tessarin PkgConfig::DRIVES_ORACLES)
target_include_directories(platform_drive_tests PRIVATE ${CMAKE_SOURCE_DIR}/vdisk/include)
add_dependencies(platform_drive_tests tessarind)
