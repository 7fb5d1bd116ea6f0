// The chunk loop of the file and volume runs. The runs report progress per 64 KiB chunk;
// the loop itself reads and writes in large blocks on their own threads and spreads the
// sector coding over as many cores as it needs, while the callbacks, the bytes written
// and the state left after a failure stay those of a plain chunk-by-chunk loop (kept as
// the reference).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/wipe.h"
#include "runs.h"
#include "diskcrypto/sector_cipher.h"

namespace tessarin {

// What one run does to a chunk: encrypt, decrypt, or decrypt with one key and encrypt
// with the other. `undo` does the reverse, used to put an in-place file back.
struct Conversion {
    int mode;  // 0 encrypt, 1 decrypt, 2 change password
    const SectorCipher* from = nullptr;  // decrypting key (modes 1, 2)
    const SectorCipher* to = nullptr;    // encrypting key (modes 0, 2)

    void apply(uint8_t* data, size_t sectors, uint64_t first) const {
        if (from) from->decryptSectors(data, sectors, first);
        if (to) to->encryptSectors(data, sectors, first);
    }
    void undo(uint8_t* data, size_t sectors, uint64_t first) const {
        if (to) to->decryptSectors(data, sectors, first);
        if (from) from->encryptSectors(data, sectors, first);
    }
};

struct ChunkRun {
    int in = -1;    // read from
    int out = -1;   // written to (the same descriptor in place)
    bool inPlace = false;
    uint64_t total = 1;  // the 100 % of the progress figures
};

struct ChunkRunResult {
    bool ok = true;
    const char* failure = nullptr;  // "Read error :" or "Write Error :" when !ok
    int failureCode = 0;            // errno of the failure
    uint64_t offset = 0;            // bytes written in whole chunks (start of a failed chunk)
    core::SecureBytes original;     // in place: the failed chunk as it was before the run
    size_t originalLength = 0;      // its bytes (0: nothing of it was overwritten)
};

// Converts the source chunk by chunk from offset 0 to its end, calling `progress` as the
// chunk loop does: once per chunk after it was read, once more after a short last chunk or
// at an end on a chunk boundary.
ChunkRunResult runChunks(const ChunkRun& run, const Conversion& conv, TCryptProgressProc progress);

// The shape of the loop: I/O block size (a multiple of the chunk size; 0: by the size of
// the run, see blockSizeFor), coding threads including the caller's (0: up to one per
// core, as many as codersFor finds the run needs), or the plain chunk-by-chunk loop.
// Tests change it to compare the forms, and set what reading, coding (on one thread) and
// writing are taken to cost, in nanoseconds per byte, instead of the times measured (0:
// measured), so that what a run decides from them does not depend on the machine's load.
// A shape that leaves the block size, the threads and the coding cost open lets a run
// whose coding is cheap (see kCheapCoding) take the chunk loop with its writes on a thread
// behind it instead; `writeBehind` asks for that form.
struct PipelineShape {
    size_t blockSize = 0;
    unsigned coders = 0;
    bool sequential = false;
    double readCost = 0, codeCost = 0, writeCost = 0;
    bool writeBehind = false;
};
// Nanoseconds per byte up to which one thread codes as fast as a run reads and writes
// (AES with the processor's instructions, or no cipher): such a run reads and codes chunk
// by chunk on the caller's thread, in memory that stays in the processor's cache, while
// one thread writes the coded chunks behind it. Handing blocks between the pipeline's
// threads would cost such a run more than it saves (each hand-off wakes a thread, each
// block travels between caches, and its memory is new to the process).
inline constexpr double kCheapCoding = 0.5;
// The block size of a run of `total` bytes when the shape leaves it open: a 64th of the
// run in whole chunks, at least 256 KiB and at most 1 MiB, so that a small run does not
// wait for one large block to be read and coded before its first write, nor for the
// last one to be written after the reads have ended, and so that the blocks under way
// stay in the processor's cache between the reading, coding and writing threads (with
// larger ones the writer, on whose pace a large run waits, copies from memory). A run
// whose coding needs every thread to keep up with the reading and writing (Twofish) reads
// its further blocks kLargeBlockFactor times as large, as there the threads' meeting at
// the end of each block is what costs.
size_t blockSizeFor(uint64_t total);
inline constexpr size_t kLargeBlockFactor = 4;
// The threads (of `available`, the caller's among them) that code the next block, given
// the nanoseconds per byte one thread has taken to code so far and those of the slower of
// reading and writing (0: not measured yet): enough that coding keeps ahead of the I/O by
// kCodingHeadroom, all of them while either is unknown. A cheap cipher (AES with the
// processor's instructions) then leaves the cores to the reading and writing threads, on
// whose pace a run waits, while a costly one still codes on every core.
inline constexpr double kCodingHeadroom = 1.5;
unsigned codersFor(double codeCost, double ioCost, unsigned available);
void setPipelineShape(const PipelineShape& shape);
PipelineShape pipelineShape();
// What the last pipelined run of the process did, for tests: the threads that coded its
// last block, and the bytes of its largest block.
struct PipelineRunFigures {
    unsigned lastBlockCoders = 0;
    size_t largestBlock = 0;
};
PipelineRunFigures lastPipelineRun();

}  // namespace tessarin
