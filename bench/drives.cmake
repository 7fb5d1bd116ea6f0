# 256 MiB written and read through a mounted AES-256 drive's folder view (ntfs-3g on the
# disk daemon's device file) against ntfs-3g on a plain image file, both on tmpfs.
warden_add_bench(bench_drive_folders ROUNDS 1 ${CMAKE_CURRENT_LIST_DIR}/bench_drive_folders.cpp)
target_link_libraries(bench_drive_folders PRIVATE warden_platform_drives Tessarin)
target_include_directories(bench_drive_folders PRIVATE ${CMAKE_SOURCE_DIR}/vdisk/include)
target_compile_definitions(bench_drive_folders PRIVATE TESSARIND_BIN="$<TARGET_FILE:tessarind>")
add_dependencies(bench_drive_folders tessarind)
