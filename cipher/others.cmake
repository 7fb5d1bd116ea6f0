# The block ciphers besides Blowfish and the hashes besides the MD4 line and the checksums.
target_sources(warden_cipher PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/others/detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/threeway.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/gost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/idea.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/q128.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/safer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/scop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/shark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/square.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/tea.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/twofish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/haval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/snefru.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/tiger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/sapphire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/others/square_hash.cpp
)
# Public headers of these classes: "cipher/others_ciphers.h", "cipher/others_hashes.h".
target_include_directories(warden_cipher PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src/others)

if(WARDEN_TESTS)
  pkg_check_modules(OTHERS_CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
  pkg_check_modules(OTHERS_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
  pkg_check_modules(OTHERS_NETTLE REQUIRED IMPORTED_TARGET nettle)
  warden_add_test(cipher_others_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/others/cipher_kat_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/others/hash_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/others/own_cipher_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/others/registry_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/others/manager_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/others/stream_driver_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/others/ecb_blocks_test.cpp
    LIBS warden_cipher PkgConfig::OTHERS_CRYPTOPP PkgConfig::OTHERS_LIBCRYPTO PkgConfig::OTHERS_NETTLE
  )
  target_include_directories(cipher_others_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/others)
endif()
