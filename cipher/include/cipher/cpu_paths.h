// The instruction paths of the hashes, checksums and Blowfish (SHA extensions for SHA-1,
// carry-less multiplication for CRC-32, BEXTR for Blowfish's table indexes), chosen once
// from what the processor reports. Every path gives the same bytes as the portable code;
// tests switch the paths off to compare both.
#pragma once

namespace cipher {

// True when the processor has the instructions and they are not switched off.
bool Sha1UsesShaExtensions() noexcept;
bool Crc32UsesCarrylessMultiply() noexcept;
bool BlowfishUsesBitFieldExtract() noexcept;
// Allows (the default) or forbids the instruction paths for the whole process.
void AllowCpuPaths(bool allow) noexcept;

}  // namespace cipher
