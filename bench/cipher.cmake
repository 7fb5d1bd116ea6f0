# Cipher library: the suite's file encryption and its key hash against OpenSSL and Crypto++.
warden_add_bench(bench_cipher ${CMAKE_CURRENT_LIST_DIR}/bench_cipher.cpp)
target_link_libraries(bench_cipher PRIVATE warden_cipher)
