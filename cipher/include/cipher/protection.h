// Coder base: every hash, checksum, MAC and block cipher of the library is a TProtection.
// An action is begun, data is pushed through in chunks, the action is ended. Coders can be
// chained; the drivers (stream, file, text, buffer) run a whole chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/stream.h"

namespace cipher {

enum TCoderAction : uint8_t {
    caEncode = 0,    // transform reversibly (cipher: encrypt; hash: XOR with a key stream)
    caDecode = 1,    // undo caEncode
    caScramble = 2,  // transform one-way
    caCalc = 3,      // read-only pass; nothing is written back
    caWipe = 4,      // one-way transform with clock-seeded random state
};

// Set of TCoderAction values, one bit per action.
using TCoderActions = uint8_t;
constexpr TCoderActions actionBit(TCoderAction a) { return TCoderActions(1u << a); }
constexpr TCoderActions kAllActions = 0x1F;

class TProtection;

// Progress callback: (Sender, Current, Maximal). Sizes are 64-bit.
using TProgressEvent = std::function<void(TProtection* sender, int64_t current, int64_t maximal)>;

// The progress hook of the calling thread (empty by default). Each thread has its own, so
// cipher managers may work in several threads at once.
const TProgressEvent& ProgressHook();
void SetProgressHook(TProgressEvent hook);

// Installs a progress hook for the lifetime of the guard on this thread, then empties it.
class ProgressHookScope {
public:
    explicit ProgressHookScope(TProgressEvent hook) { SetProgressHook(std::move(hook)); }
    ~ProgressHookScope() { SetProgressHook(nullptr); }
    ProgressHookScope(const ProgressHookScope&) = delete;
    ProgressHookScope& operator=(const ProgressHookScope&) = delete;
};

// A circular chain of coders.
class EProtection : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Chunk size of the stream driver.
constexpr size_t kChunkSize = 4096;

class TProtection : public std::enable_shared_from_this<TProtection> {
public:
    explicit TProtection(std::shared_ptr<TProtection> protection = nullptr);
    virtual ~TProtection();
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    // The next coder of the chain (counted link), or none.
    const std::shared_ptr<TProtection>& Protection() const noexcept { return protection_; }
    // Raises EProtection when the new chain would reach this coder; the link is then kept.
    void SetProtection(std::shared_ptr<TProtection> protection);

    // The actions this coder applies itself; all five after construction.
    TCoderActions Actions = kAllActions;
    bool HasAction(TCoderAction a) const noexcept { return (Actions & actionBit(a)) != 0; }

    virtual void BeginAction(TCoderAction action);
    virtual void EndAction(TCoderAction action);
    // Transforms size bytes in place (base: passes them down the chain).
    virtual void ProcessChunk(uint8_t* buffer, size_t size, TCoderAction action);

    // Processes dataSize bytes of source from its position into dest at its position; a null
    // dest writes back into source; a null source does nothing; dataSize < 0 processes the
    // whole source from position 0. Read and written in blocks of up to 256 KiB, coded in
    // 4096-byte chunks with a progress report after each; progress through the thread's hook.
    // A write that falls short raises core::StreamError.
    virtual void ProcessStream(core::Stream* source, core::Stream* dest, int64_t dataSize,
                               TCoderAction action);
    // Processes a whole file. dest names the result; a blank dest (or a dest that is the
    // same file as source, by device and inode) means in place. The result is written to a
    // new file beside its target and renamed over it only when complete, so a failure leaves
    // the original untouched. caCalc only reads. A source that fails while being read raises
    // core::StreamError.
    virtual void ProcessFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                             TCoderAction action);
    // caDecode: source is text in the format (bytes come back); other actions: bytes in,
    // text out. formatId -1 = default (MIME Base 64), 0 = empty result.
    virtual std::string ProcessString(std::string_view source, TCoderAction action, int formatId = -1);
    // Processes the buffer in place; returns size. No progress.
    virtual size_t ProcessBuffer(void* buffer, size_t size, TCoderAction action);

    // Calls the thread's progress hook when it is set.
    void DoProgress(TProtection* sender, int64_t current, int64_t maximal);

private:
    // Codes data[coded, n) piece by piece with a report after each; taken: the end of the
    // piece handed to the coder last, for the caller's clean-up when it raises.
    void codePieces(uint8_t* data, size_t n, size_t& coded, size_t& taken, int64_t& remaining, int64_t dataSize,
                    TCoderAction action);
    // ProcessStream into another stream with the reads and writes on a second thread.
    void processBlocksBehind(core::Stream* source, core::Stream* dest, int64_t dataSize, size_t ioSize,
                             TCoderAction action);

    std::shared_ptr<TProtection> protection_;
};

// ---- Shared byte utilities ----

// dest[i] = a[i] ^ b[i]; any of the three may alias.
void XORBuffers(const void* a, const void* b, size_t size, void* dest) noexcept;
// 0 when equal, else the difference of the first unequal bytes (unsigned), a minus b.
int CompareBuffers(const void* a, const void* b, size_t size) noexcept;
// Linear-congruential scrambling of a buffer; returns the final state.
uint32_t ScrambleBuffer(uint32_t seed, void* buffer, size_t size) noexcept;
// Time of day in ms (UTC) xor the two halves of the high-resolution counter.
uint32_t ClockSeed() noexcept;
inline uint32_t RotateLeft32(uint32_t v, unsigned n) noexcept { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }
inline uint32_t RotateRight32(uint32_t v, unsigned n) noexcept { return (v >> (n & 31)) | (v << ((32 - n) & 31)); }
inline uint32_t SwapBytes32(uint32_t v) noexcept { return __builtin_bswap32(v); }
// SwapBytes32 over count words, from the last to the first; count <= 0 does nothing.
void SwapBytes32Buffer(const void* source, void* dest, int64_t count) noexcept;
uint32_t ReverseBits32(uint32_t v) noexcept;
// Reflected CRC-32 (0xEDB88320) update; no initial or final step.
uint32_t UpdateCRC32(uint32_t crc, const void* data, int64_t size) noexcept;
// Reflected CRC-16 (0xA001) update; no initial or final step.
uint16_t UpdateCRC16(uint16_t crc, const void* data, int64_t size) noexcept;
// The processor family (identification instruction), detected once; all code paths give
// identical results whatever it is.
int CPUFamily() noexcept;
// Class name without everything up to and including its first underscore.
std::string ShortClassName(std::string_view className);

}  // namespace cipher
