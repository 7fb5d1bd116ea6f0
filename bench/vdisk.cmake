# Sector ciphers of libTessarin against OpenSSL (AES-256-XTS per sector keyed once, and in 1 MiB
# units for its own speed; AES-256-CBC as one
# stream) and Crypto++ (Twofish-CBC) on the same 64 MiB.
warden_add_bench(bench_vdisk bench_vdisk.cpp)
target_link_libraries(bench_vdisk PRIVATE tessarin_crypto)
# Whole-process file runs of 64 MiB to 1 GiB on tmpfs: ours (a small program that loads
# libTessarin.so at run time and calls its export, as the library's callers do) against
# `cp`, an in-place rewrite with `dd` and `openssl enc -aes-256-cbc` of the same file, sides
# in turn; file_run_tool runs the library's plain chunk loop for a reference side.
add_executable(library_run_tool ${CMAKE_CURRENT_LIST_DIR}/library_run_tool.cpp)
target_include_directories(library_run_tool PRIVATE ${CMAKE_SOURCE_DIR}/vdisk/include)
target_link_libraries(library_run_tool PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(library_run_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_executable(file_run_tool ${CMAKE_CURRENT_LIST_DIR}/file_run_tool.cpp)
target_link_libraries(file_run_tool PRIVATE tessarin_frame)
set_target_properties(file_run_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# Its own runner: the sides of each comparison alternate (see paired_runs.h).
add_executable(bench_files ${CMAKE_CURRENT_LIST_DIR}/bench_files.cpp)
target_link_libraries(bench_files PRIVATE PkgConfig::BENCH_ORACLES)
set_target_properties(bench_files PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(bench_files PRIVATE FILE_RUN_TOOL="$<TARGET_FILE:file_run_tool>"
                           LIBRARY_RUN_TOOL="$<TARGET_FILE:library_run_tool>" TESSARIN_LIBRARY="$<TARGET_FILE:Tessarin>")
add_dependencies(bench_files file_run_tool library_run_tool Tessarin)
