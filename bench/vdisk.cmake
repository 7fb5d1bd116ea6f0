# Sector ciphers of libTessarin against OpenSSL (AES-256-CBC as one stream) and
# Crypto++ (Twofish-CBC) on the same 64 MiB.
warden_add_bench(bench_vdisk bench_vdisk.cpp)
target_link_libraries(bench_vdisk PRIVATE tessarin_crypto)
