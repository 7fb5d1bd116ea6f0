# Encrypting one 256 MiB file into a ".sxx" file against `openssl enc -bf-cbc` and OpenSSL's
# Blowfish-CBC in process on the same file (file in, file out, flushed to disk on every
# side); its own runner, the sides in turn (see paired_runs.h).
add_executable(bench_sablewarden ${CMAKE_CURRENT_LIST_DIR}/bench_sablewarden.cpp)
target_link_libraries(bench_sablewarden PRIVATE warden_common PkgConfig::BENCH_ORACLES)
set_target_properties(bench_sablewarden PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# Hiding a 10 MiB archive in a 28-megapixel picture and reading it back, against memcpy.
warden_add_bench(bench_picture ${CMAKE_CURRENT_LIST_DIR}/bench_picture.cpp)
target_link_libraries(bench_picture PRIVATE sablewarden_picture)

# Secure delete of one 256 MiB file against `shred -n 3 -u` on the same kind of file.
warden_add_bench(bench_secure_delete ${CMAKE_CURRENT_LIST_DIR}/bench_secure_delete.cpp)
target_link_libraries(bench_secure_delete PRIVATE sablewarden_logic)

# Creating and formatting a 1 GiB FAT32 image through the create road (private disk
# daemon) and re-keying it, against mkfs.fat and `openssl enc` on a plain file.
warden_add_bench(bench_create ROUNDS 3 ${CMAKE_CURRENT_LIST_DIR}/bench_create.cpp ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp)
target_link_libraries(bench_create PRIVATE sablewarden_logic tessarin_client warden_platform_qt)
target_include_directories(bench_create PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(bench_create PRIVATE WARDEN_BIN_DIR="${WARDEN_BIN_DIR}")
add_dependencies(bench_create Tessarin tessarind)

# The file page's list during a 10,000-file run: the finished entry's row taken off
# against the whole list rebuilt after every entry (the way before).
add_executable(bench_file_list ${CMAKE_CURRENT_LIST_DIR}/bench_file_list.cpp)
target_link_libraries(bench_file_list PRIVATE sablewarden_app)
set_target_properties(bench_file_list PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
