// The library's work behind its exports: encrypted streams with their trailer, the image
// info trailer, and the sector-wise conversion of files and volumes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessarin/tessarin.h"

namespace tessarin {

class SectorCipher;

// The 11 characters every stream trailer carries; also the info trailer's password when
// the caller gives none.
inline constexpr char kStreamMarker[] = "Tessarin-v1";
inline constexpr size_t kStreamMarkerLength = 11;
inline constexpr size_t kChunkSize = 65536;

struct Callbacks {
    TCryptStartProc start = nullptr;
    TCryptFinishProc finish = nullptr;
    TCryptProgressProc progress = nullptr;
};
void setCallbacks(const Callbacks& callbacks);
Callbacks callbacks();

// processed * 100 / total rounded to the nearest integer, halves to even.
int32_t roundPercent(uint64_t processed, uint64_t total);

// Keys the cipher from `length` password bytes; on failure sets the key-setup error text.
bool keyCipher(SectorCipher& cipher, uint16_t algorithm, const void* password, size_t length);

bool encryptStream(core::Stream* source, core::Stream* dest, uint16_t tag, uint16_t algorithm,
                   const void* password, size_t passwordLength);
bool decryptStream(core::Stream* source, core::Stream* dest, uint16_t* tag, uint16_t algorithm,
                   const void* password, size_t passwordLength);
bool addEncryptionInfo(const char* fileName, uint16_t tag, const char* password);
int32_t getFileEncryption(const char* fileName, const char* password);

bool cryptFile(bool encrypt, const char* source, const char* dest, uint16_t algorithm,
               const char* password);
bool changePassword(const char* fileName, uint16_t algorithm, const char* oldPassword,
                    const char* newPassword);

}  // namespace tessarin
