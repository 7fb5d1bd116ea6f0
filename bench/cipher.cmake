# Cipher library: the suite's file encryption, its key hash, SHA-1, CRC-32 and the block
# ciphers against OpenSSL, Crypto++, zlib and libgcrypt.
pkg_check_modules(BENCH_CIPHER_PEERS REQUIRED IMPORTED_TARGET libgcrypt zlib)
warden_add_bench(bench_cipher ${CMAKE_CURRENT_LIST_DIR}/bench_cipher.cpp)
target_link_libraries(bench_cipher PRIVATE warden_cipher PkgConfig::BENCH_CIPHER_PEERS)
