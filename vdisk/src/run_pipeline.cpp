// The chunk loop of the file and volume runs, as a pipeline: one thread reads blocks of
// many chunks ahead, the coding of each block is split over as many threads of a pool
// (the caller's among them) as keep it ahead of the reading and writing (measured as the
// run goes), one thread writes the coded blocks in order. The caller's thread
// reports progress for a chunk only once every chunk before it is written and the chunk
// itself was read, so the callbacks, the file contents and the failure state are those of
// the chunk-by-chunk loop below, which stays as the reference form. A run whose coding is
// cheap takes that loop instead, with its writes on a thread behind it (WriteBehind).
#include "run_pipeline.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/file_io.h"

namespace tessarin {
namespace {

std::mutex gShapeLock;
PipelineShape gShape;
PipelineRunFigures gLastRun;

size_t roundToSector(size_t n) { return (n + kSectorSize - 1) / kSectorSize * kSectorSize; }

// Full read at offset: fewer bytes only at the end or at a failure (`error` is its errno,
// 0 at the end).
size_t readFull(int fd, uint8_t* buf, size_t n, uint64_t off, int& error) {
    size_t done = 0;
    error = core::preadFull(fd, buf, n, static_cast<int64_t>(off), &done) < 0 ? errno : 0;
    return done;
}

// Full write at offset; fewer bytes only at a failure (`error` is its errno).
size_t writeFull(int fd, const uint8_t* buf, size_t n, uint64_t off, int& error) {
    size_t done = 0;
    error = core::pwriteFull(fd, buf, n, static_cast<int64_t>(off), &done) ? 0 : errno;
    return done;
}

void fail(ChunkRunResult& r, const char* what, int code) {
    r.ok = false;
    r.failure = what;
    r.failureCode = code;
}

// The reference: read a chunk, report, code, write, until a short chunk.
ChunkRunResult sequentialRun(const ChunkRun& run, const Conversion& conv, TCryptProgressProc progress) {
    ChunkRunResult r;
    core::SecureBytes buffer(kChunkSize);
    if (run.inPlace) r.original.resize(kChunkSize);
    uint64_t processed = 0;
    const auto report = [&] {
        if (progress) progress(roundPercent(processed, run.total));
    };
    for (;;) {
        int error = 0;
        const size_t got = readFull(run.in, buffer.data(), kChunkSize, r.offset, error);
        if (error) {
            fail(r, "Read error :", error);
            break;
        }
        const size_t len = roundToSector(got);
        std::memset(buffer.data() + got, 0, len - got);
        if (run.inPlace) std::memcpy(r.original.data(), buffer.data(), got);
        processed += len;
        report();
        if (len == 0) {
            report();
            break;
        }
        conv.apply(buffer.data(), len / kSectorSize, r.offset / kSectorSize);
        if (writeFull(run.out, buffer.data(), len, r.offset, error) != len) {
            fail(r, "Write Error :", error);
            r.originalLength = run.inPlace ? got : 0;
            break;
        }
        r.offset += len;
        if (len < kChunkSize) {
            report();
            break;
        }
    }
    return r;
}

using Clock = std::chrono::steady_clock;

uint64_t nanosecondsSince(Clock::time_point start) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// Threads that code the sectors of one block between them, in slices of 64 KiB.
class CoderPool {
public:
    explicit CoderPool(unsigned coders) {
        try {
            for (unsigned i = 1; i < coders; ++i) helpers_.emplace_back([this] { helperLoop(); });
        } catch (...) {
            stopHelpers();
            throw;
        }
    }
    ~CoderPool() { stopHelpers(); }
    CoderPool(const CoderPool&) = delete;
    CoderPool& operator=(const CoderPool&) = delete;

    // Codes the sectors with at most `helpers` of the pool's threads beside the caller's;
    // returns the nanoseconds the threads spent coding, added up.
    uint64_t apply(const Conversion& conv, uint8_t* data, size_t sectors, uint64_t first, size_t helpers) {
        if (sectors == 0) return 0;
        if (helpers == 0 || helpers_.empty() || sectors <= kSlice) {
            const auto start = Clock::now();
            conv.apply(data, sectors, first);
            return nanosecondsSince(start);
        }
        const size_t seats = std::min(helpers, helpers_.size());
        {
            std::lock_guard lock(mutex_);
            conv_ = &conv;
            data_ = data;
            sectors_ = sectors;
            first_ = first;
            slices_ = (sectors + kSlice - 1) / kSlice;
            next_.store(0, std::memory_order_relaxed);
            spent_.store(0, std::memory_order_relaxed);
            seats_ = busy_ = seats;
            ++generation_;
        }
        for (size_t i = 0; i < seats; ++i) wake_.notify_one();
        work();
        // Every slice is taken once the caller's share ends: a helper that has not joined
        // by then (not yet woken, or not given a processor on a busy machine) is not waited
        // for; only those that joined are, as they may still code their last slice.
        std::unique_lock lock(mutex_);
        busy_ -= seats_;
        seats_ = 0;
        done_.wait(lock, [&] { return busy_ == 0; });
        return spent_.load(std::memory_order_relaxed);
    }

private:
    static constexpr size_t kSlice = kChunkSize / kSectorSize;

    void work() {
        uint64_t spent = 0;
        for (size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < slices_;) {
            const size_t start = i * kSlice;
            const auto began = Clock::now();
            conv_->apply(data_ + start * kSectorSize, std::min(kSlice, sectors_ - start), first_ + start);
            spent += nanosecondsSince(began);
        }
        spent_.fetch_add(spent, std::memory_order_relaxed);
    }
    void helperLoop() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || (generation_ != seen && seats_ > 0); });
                if (quit_) return;
                seen = generation_;
                --seats_;
            }
            work();
            std::lock_guard lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }
    void stopHelpers() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : helpers_) t.join();
        helpers_.clear();
    }

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t generation_ = 0;
    size_t seats_ = 0;  // helpers that may still join the block under way
    size_t busy_ = 0;   // helpers joined (or allowed to join) and not done
    bool quit_ = false;
    const Conversion* conv_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t sectors_ = 0, slices_ = 0;
    uint64_t first_ = 0;
    std::atomic<size_t> next_{0};
    std::atomic<uint64_t> spent_{0};
};

unsigned coresOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// One block of the pipeline, in memory of its own. Its pages are made present before a
// read fills them, a stretch at a time in one call (MADV_POPULATE_WRITE) instead of one
// page fault per page as a read into fresh memory would take them (in a virtual machine
// each fault is costly); only what a run uses is made present, so a small run does not pay
// for the whole block. The bytes a run put into it are wiped when it is released.
class BlockBuffer {
public:
    explicit BlockBuffer(size_t size) : size_(size) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
    }
    ~BlockBuffer() {
        core::secureWipe(data_, used_);
        ::munmap(data_, size_);
    }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    uint8_t* data() { return data_; }
    // Makes the first `bytes` present. Only a hint: where the system cannot, the pages
    // come in as they are touched.
    void prepare(size_t bytes) {
        bytes = std::min(bytes, size_);
        if (bytes <= present_) return;
        ::madvise(data_ + present_, bytes - present_, MADV_POPULATE_WRITE);
        present_ = bytes;
    }
    // Bytes from the start that hold data of the run (what the destructor wipes).
    void use(size_t bytes) { used_ = std::max(used_, bytes); }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t present_ = 0;
    size_t used_ = 0;
};

// The chunk loop with its writes behind it: the caller's thread reads and codes chunk
// after chunk into a ring of chunk buffers that stays in the processor's cache, and one
// thread writes the coded chunks in order. Each waits for the other only when the ring is
// full or empty, and is then woken once a batch of chunks is ready for it, not per chunk.
// As in the pipeline, a chunk's progress is reported once every chunk before it is
// written, so the callbacks, the file and the failure state are those of the chunk loop.
class WriteBehind {
public:
    WriteBehind(const ChunkRun& run, const Conversion& conv) : run_(run), conv_(conv), ring_(kRing * kChunkSize) {
        ring_.prepare(kRing * kChunkSize);
        writer_ = std::thread([this] { writeLoop(); });
    }
    ~WriteBehind() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        toWriter_.notify_one();
        writer_.join();
    }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    ChunkRunResult run(TCryptProgressProc progress) {
        progress_ = progress;
        uint64_t k = 0;  // the chunk read next
        int readError = 0;
        bool end = false;
        // A group's slots are free once the chunks a ring before them are written and
        // reported; a group is read in one call.
        while (!end && awaitWritten(k + kGroup > kRing ? k + kGroup - kRing : 0, kBatch, k)) {
            uint8_t* data = slotData(k);
            const size_t got = readFull(run_.in, data, kGroup * kChunkSize, k * kChunkSize, readError);
            // After a failed read only the chunks read whole count; the next one failed.
            const size_t good = readError ? got / kChunkSize * kChunkSize : got;
            ring_.use(static_cast<size_t>(k % kRing) * kChunkSize + roundToSector(good));
            uint64_t coded = k;
            for (size_t at = 0; at < kGroup * kChunkSize; at += kChunkSize, ++k) {
                if (readError && at >= good) {
                    end = true;
                    break;
                }
                Chunk& c = chunk(k);
                c.got = good > at ? std::min(kChunkSize, good - at) : 0;
                c.length = roundToSector(c.got);
                std::memset(data + at + c.got, 0, c.length - c.got);
                if (c.length) {
                    conv_.apply(data + at, c.length / kSectorSize, k * kChunkSize / kSectorSize);
                    coded = k + 1;
                }
                if (c.length < kChunkSize) {
                    ++k;
                    end = true;
                    break;
                }
            }
            hand(coded, false);
        }
        // Chunks before k were read (chunk k's read failed when readError is set); what
        // was handed to the writer is written or has failed before the run ends.
        uint64_t handed = 0;
        {
            std::lock_guard lock(mutex_);
            handed = handed_;
        }
        hand(handed, true);
        awaitWritten(handed, 0, k);
        bool failed = false;
        int writeError = 0;
        uint64_t written = 0;
        {
            std::lock_guard lock(mutex_);
            failed = failed_;
            writeError = writeError_;
            written = written_;
        }
        ChunkRunResult r;
        if (failed) {
            // The chunk loop reports the failed chunk before it writes it.
            const uint64_t f = written;
            reportUpTo(f + 1);
            fail(r, "Write Error :", writeError);
            r.offset = f * kChunkSize;
            if (run_.inPlace) {
                // The chunk as it was: its coded bytes converted back.
                const Chunk& c = chunk(f);
                r.original.assign(slotData(f), slotData(f) + c.length);
                conv_.undo(r.original.data(), c.length / kSectorSize, f * kChunkSize / kSectorSize);
                r.originalLength = c.got;
            }
            return r;
        }
        reportUpTo(k);
        r.offset = k * kChunkSize;
        if (readError) {
            fail(r, "Read error :", readError);
            return r;
        }
        // The last chunk was short or empty: the chunk loop reports once more.
        r.offset = (k - 1) * kChunkSize + chunk(k - 1).length;
        report();
        return r;
    }

private:
    static constexpr size_t kRing = 16;  // chunks (1 MiB)
    static constexpr size_t kGroup = 4;  // chunks read in one call
    static constexpr size_t kBatch = 4;  // chunks a waiting thread is woken for
    static_assert(kRing % kGroup == 0);

    struct Chunk {
        size_t got = 0;     // bytes read
        size_t length = 0;  // bytes coded and written (whole sectors)
    };

    Chunk& chunk(uint64_t k) { return chunks_[k % kRing]; }
    uint8_t* slotData(uint64_t k) { return ring_.data() + static_cast<size_t>(k % kRing) * kChunkSize; }

    void report() {
        if (progress_) progress_(roundPercent(processed_, run_.total));
    }
    // Reports the chunks before `end` not reported yet (the caller's thread).
    void reportUpTo(uint64_t end) {
        for (; reported_ < end; ++reported_) {
            processed_ += chunk(reported_).length;
            report();
        }
    }

    // Waits (the caller's thread) until `count` chunks are written or a write failed,
    // then reports the chunks before `read` whose predecessors are written. When it has
    // to wait, it waits for `batch` chunks more. False after a failed write.
    bool awaitWritten(uint64_t count, size_t batch, uint64_t read) {
        uint64_t written = 0;
        bool failed = false;
        {
            std::unique_lock lock(mutex_);
            if (!failed_ && written_ < count) {
                callerNeeds_ = std::min(count + batch, handed_);
                callerWaiting_ = true;
                toCaller_.wait(lock, [&] { return failed_ || written_ >= callerNeeds_; });
                callerWaiting_ = false;
            }
            written = written_;
            failed = failed_;
        }
        if (!failed) reportUpTo(std::min(written + 1, read));
        return !failed;
    }

    // Hands the chunks before `count` to the writer; `close`: no more will come.
    void hand(uint64_t count, bool close) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            handed_ = count;
            closed_ = closed_ || close;
            wake = writerWaiting_ && (closed_ || handed_ >= writerNeeds_);
        }
        if (wake) toWriter_.notify_one();
    }

    // Writes the chunks handed over in order, as many in one call as lie together in the
    // ring.
    void writeLoop() {
        for (uint64_t k = 0;;) {
            uint64_t end = 0;
            {
                std::unique_lock lock(mutex_);
                if (!stop_ && !closed_ && handed_ <= k) {
                    writerNeeds_ = k + kBatch;
                    writerWaiting_ = true;
                    toWriter_.wait(lock, [&] { return stop_ || closed_ || handed_ >= writerNeeds_; });
                    writerWaiting_ = false;
                }
                if (stop_ || handed_ <= k) return;
                end = std::min(handed_, k + (kRing - k % kRing));
            }
            size_t bytes = 0;
            for (uint64_t j = k; j < end; ++j) bytes += chunk(j).length;
            int error = 0;
            const size_t done = writeFull(run_.out, slotData(k), bytes, k * kChunkSize, error);
            bool wake = false;
            {
                std::lock_guard lock(mutex_);
                // Only the chunks before the failure are written; the one it fell in failed.
                written_ = done == bytes ? end : k + done / kChunkSize;
                if (done != bytes) {
                    failed_ = true;
                    writeError_ = error;
                }
                wake = callerWaiting_ && (failed_ || written_ >= callerNeeds_);
            }
            if (wake) toCaller_.notify_one();
            if (done != bytes) return;
            k = end;
        }
    }

    const ChunkRun& run_;
    const Conversion& conv_;
    BlockBuffer ring_;
    std::array<Chunk, kRing> chunks_{};
    TCryptProgressProc progress_ = nullptr;
    uint64_t reported_ = 0, processed_ = 0;  // the caller's thread
    std::mutex mutex_;
    std::condition_variable toWriter_, toCaller_;
    uint64_t handed_ = 0, written_ = 0;  // chunks handed to the writer, and written
    uint64_t writerNeeds_ = 0, callerNeeds_ = 0;
    bool writerWaiting_ = false, callerWaiting_ = false;
    bool closed_ = false, failed_ = false, stop_ = false;
    int writeError_ = 0;
    std::thread writer_;
};

class Pipeline {
public:
    // `coders`: the threads that code, the caller's among them; with `fixed` false only
    // as many of them as the pace of reading and writing needs. Blocks are `blockSize`
    // bytes, or `largeBlock` once coding turns out to be what the run waits for: its
    // threads then meet once per block less often.
    Pipeline(const ChunkRun& run, const Conversion& conv, size_t blockSize, size_t largeBlock, unsigned coders,
             const PipelineShape& shape)
        : run_(run),
          conv_(conv),
          blockSize_(blockSize),
          largeBlock_(std::max(blockSize, largeBlock)),
          coders_(coders),
          fixed_(shape.coders != 0),
          readCost_(shape.readCost),
          codeCost_(shape.codeCost),
          writeCost_(shape.writeCost),
          pool_(coders) {
        for (auto& s : slots_) s.data = std::make_unique<BlockBuffer>(largeBlock_);
        try {
            reader_ = std::thread([this] { readLoop(); });
            writer_ = std::thread([this] { writeLoop(); });
        } catch (...) {
            stopThreads();
            throw;
        }
    }
    ~Pipeline() { stopThreads(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    PipelineRunFigures figures() const { return {lastCoders_, largestBlock_}; }

    ChunkRunResult run(TCryptProgressProc progress) {
        ChunkRunResult r;
        uint64_t coded = 0, reported = 0, processed = 0;
        bool codingDone = false;
        const auto report = [&] {
            if (progress) progress(roundPercent(processed, run_.total));
        };
        for (;;) {
            Slot* toCode = nullptr;
            Slot* toReport = nullptr;
            {
                std::unique_lock lock(mutex_);
                toCaller_.wait(lock, [&] {
                    if (reported < coded && slot(reported).state == State::Written) return true;
                    return !codingDone && slot(coded).state == State::Read;
                });
                if (reported < coded && slot(reported).state == State::Written) toReport = &slot(reported);
                else toCode = &slot(coded);
            }
            if (toCode) {
                code(*toCode);
                codingDone = toCode->last;
                ++coded;
                setState(*toCode, State::Coded);
                continue;
            }
            // Progress of the block's chunks as the chunk loop gives it; the run ends in
            // the block that was read last or that failed.
            Slot& s = *toReport;
            writeCost_.add(s.writeNs, s.written);
            const size_t good = s.readError ? s.got / kChunkSize * kChunkSize : s.got;
            for (size_t pos = 0; pos < s.length; pos += kChunkSize) {
                if (s.readError && pos >= good) {
                    fail(r, "Read error :", s.readError);
                    return r;
                }
                const size_t chunk = std::min(kChunkSize, s.got - pos);
                const size_t len = roundToSector(chunk);
                processed += len;
                report();
                if (len == 0) {
                    report();
                    return r;
                }
                if (s.written < pos + len) {
                    fail(r, "Write Error :", s.writeError);
                    if (run_.inPlace) {
                        // The chunk as it was: its coded bytes converted back.
                        r.original.assign(s.data->data() + pos, s.data->data() + pos + len);
                        conv_.undo(r.original.data(), len / kSectorSize, (s.offset + pos) / kSectorSize);
                        r.originalLength = chunk;
                    }
                    return r;
                }
                r.offset = s.offset + pos + len;
                if (len < kChunkSize) {
                    report();
                    return r;
                }
            }
            ++reported;
            setState(s, State::Free);
        }
    }

private:
    static constexpr size_t kSlots = 4;
    enum class State { Free, Read, Coded, Written };
    struct Slot {
        std::unique_ptr<BlockBuffer> data;
        uint64_t offset = 0;
        size_t length = 0;     // bytes asked for (whole chunks)
        size_t got = 0;        // bytes read
        int readError = 0;     // errno of a read that failed after `got` bytes
        size_t codedEnd = 0;   // bytes to write
        bool last = false;     // no block after this one
        size_t written = 0;
        int writeError = 0;
        uint64_t readNs = 0, writeNs = 0;  // time taken by the read and the write
        State state = State::Free;
    };

    // Nanoseconds per byte of one stage, averaged over the last blocks (0: not known); a
    // cost the shape sets stands for what was measured.
    class Cost {
    public:
        explicit Cost(double set) : set_(set) {}
        void add(uint64_t ns, size_t bytes) {
            if (bytes == 0) return;
            const double x = set_ > 0 ? set_ : double(ns) / double(bytes);
            perByte_ = perByte_ == 0 ? x : perByte_ + (x - perByte_) / 8;
        }
        double perByte() const { return perByte_; }

    private:
        double set_;
        double perByte_ = 0;
    };

    Slot& slot(uint64_t k) { return slots_[k % kSlots]; }

    // The one thread that waits for a slot to reach `state`: the reader for a free slot,
    // the writer for a coded one, the caller's thread for one read or written. Each is
    // woken only by what it waits for.
    std::condition_variable& waiterOf(State state) {
        switch (state) {
            case State::Free: return toReader_;
            case State::Coded: return toWriter_;
            default: return toCaller_;
        }
    }

    void setState(Slot& s, State state) {
        {
            std::lock_guard lock(mutex_);
            s.state = state;
        }
        waiterOf(state).notify_one();
    }

    // Waits until block k's slot is in `state` (Free or Coded); false when the run is stopping.
    bool await(uint64_t k, State state) {
        std::unique_lock lock(mutex_);
        waiterOf(state).wait(lock, [&] { return stop_ || slot(k).state == state; });
        return !stop_;
    }

    void readLoop() {
        uint64_t offset = 0;
        for (uint64_t k = 0;; ++k) {
            if (!await(k, State::Free)) return;
            Slot& s = slot(k);
            s.offset = offset;
            s.length = large_.load(std::memory_order_relaxed) ? largeBlock_ : blockSize_;
            s.data->prepare(s.length);
            const auto began = Clock::now();
            s.got = readFull(run_.in, s.data->data(), s.length, s.offset, s.readError);
            s.readNs = nanosecondsSince(began);
            s.data->use(s.got);
            offset += s.length;
            const bool last = s.readError || s.got < s.length;
            setState(s, State::Read);
            if (last) return;
        }
    }

    void code(Slot& s) {
        const size_t good = s.readError ? s.got / kChunkSize * kChunkSize : s.got;
        s.codedEnd = s.readError ? good : roundToSector(s.got);
        s.data->use(s.codedEnd);
        std::memset(s.data->data() + good, 0, s.codedEnd - good);
        readCost_.add(s.readNs, s.got);
        const double ioCost = std::max(readCost_.perByte(), writeCost_.perByte());
        const unsigned coders = fixed_ ? coders_ : codersFor(codeCost_.perByte(), ioCost, coders_);
        codeCost_.add(pool_.apply(conv_, s.data->data(), s.codedEnd / kSectorSize, s.offset / kSectorSize, coders - 1),
                      s.codedEnd);
        lastCoders_ = coders;
        largestBlock_ = std::max(largestBlock_, s.length);
        s.last = s.readError || s.got < s.length;
        // Blocks yet to be read are large while coding needs every thread to keep up.
        if (codeCost_.perByte() > 0 && ioCost > 0)
            large_.store(codersFor(codeCost_.perByte(), ioCost, coders_) >= coders_, std::memory_order_relaxed);
    }

    void writeLoop() {
        for (uint64_t k = 0;; ++k) {
            if (!await(k, State::Coded)) return;
            Slot& s = slot(k);
            const auto began = Clock::now();
            s.written = writeFull(run_.out, s.data->data(), s.codedEnd, s.offset, s.writeError);
            s.writeNs = nanosecondsSince(began);
            const bool last = s.last || s.written != s.codedEnd;
            setState(s, State::Written);
            if (last) return;
        }
    }

    void stopThreads() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        for (auto* waiter : {&toReader_, &toWriter_, &toCaller_}) waiter->notify_all();
        if (reader_.joinable()) reader_.join();
        if (writer_.joinable()) writer_.join();
    }

    const ChunkRun& run_;
    const Conversion& conv_;
    const size_t blockSize_, largeBlock_;
    const unsigned coders_;
    const bool fixed_;
    Cost readCost_, codeCost_, writeCost_;  // kept by the caller's thread
    unsigned lastCoders_ = 0;
    size_t largestBlock_ = 0;
    std::atomic<bool> large_{false};  // set by the caller's thread, read by the reader
    std::array<Slot, kSlots> slots_;
    CoderPool pool_;
    std::mutex mutex_;
    std::condition_variable toReader_, toWriter_, toCaller_;
    bool stop_ = false;
    std::thread reader_, writer_;
};

// Nanoseconds per byte that one thread takes to code a chunk with `conv`: the best of
// three tries on a chunk of its own (a try slowed by the machine's load then does not
// count).
double codingCost(const Conversion& conv) {
    core::SecureBytes scratch(kChunkSize);
    uint64_t best = UINT64_MAX;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        conv.apply(scratch.data(), kChunkSize / kSectorSize, 0);
        best = std::min(best, nanosecondsSince(start));
    }
    return double(best) / double(kChunkSize);
}

}  // namespace

void setPipelineShape(const PipelineShape& shape) {
    std::lock_guard lock(gShapeLock);
    gShape = shape;
}

PipelineShape pipelineShape() {
    std::lock_guard lock(gShapeLock);
    return gShape;
}

PipelineRunFigures lastPipelineRun() {
    std::lock_guard lock(gShapeLock);
    return gLastRun;
}

unsigned codersFor(double codeCost, double ioCost, unsigned available) {
    if (available <= 1) return 1;
    if (codeCost <= 0 || ioCost <= 0) return available;
    const double wanted = std::ceil(codeCost * kCodingHeadroom / ioCost);
    return wanted >= available ? available : std::max(1u, static_cast<unsigned>(wanted));
}

size_t blockSizeFor(uint64_t total) {
    constexpr uint64_t kSmallest = 4 * kChunkSize, kLargest = 16 * kChunkSize;
    const uint64_t chunks = (total / 64 + kChunkSize - 1) / kChunkSize;
    return static_cast<size_t>(std::clamp(chunks * kChunkSize, kSmallest, kLargest));
}

ChunkRunResult runChunks(const ChunkRun& run, const Conversion& conv, TCryptProgressProc progress) {
    const PipelineShape shape = pipelineShape();
    const bool open = !shape.blockSize && !shape.coders && shape.codeCost == 0;
    if (!shape.sequential && (shape.writeBehind || (open && codingCost(conv) <= kCheapCoding))) {
        std::unique_ptr<WriteBehind> writeBehind;
        try {
            writeBehind = std::make_unique<WriteBehind>(run, conv);
        } catch (...) {
            // No memory or thread for it: the plain loop does the same work.
        }
        if (!writeBehind) return sequentialRun(run, conv, progress);
        ChunkRunResult r = writeBehind->run(progress);
        std::lock_guard lock(gShapeLock);
        gLastRun = {1, kChunkSize};
        return r;
    }
    if (!shape.sequential) {
        const size_t wanted = shape.blockSize ? shape.blockSize : blockSizeFor(run.total);
        const size_t block = std::max<size_t>(1, wanted / kChunkSize) * kChunkSize;
        const size_t large = shape.blockSize ? block : block * kLargeBlockFactor;
        unsigned coders = shape.coders ? shape.coders : coresOfThisProcess();
        // No more threads than the data has slices for.
        coders = static_cast<unsigned>(std::clamp<uint64_t>(run.total / kChunkSize, 1, coders));
        std::unique_ptr<Pipeline> pipeline;
        try {
            pipeline = std::make_unique<Pipeline>(run, conv, block, large, coders, shape);
        } catch (...) {
            // No memory or threads for it: the plain loop does the same work.
        }
        if (pipeline) {
            ChunkRunResult r = pipeline->run(progress);
            std::lock_guard lock(gShapeLock);
            gLastRun = pipeline->figures();
            return r;
        }
    }
    return sequentialRun(run, conv, progress);
}

}  // namespace tessarin
