// Coder base: chain links, the four drivers and the per-thread progress hook.
#include "cipher/protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/string_format.h"
#include "core/file_io.h"
#include "core/wipe.h"

namespace cipher {

namespace {
thread_local TProgressEvent tProgressHook;

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The stream driver reads and writes up to this many bytes at a time; the coder still gets
// the data in pieces of kChunkSize, with a progress report after each piece. A block stays
// in the processor's cache between reading, coding and writing (with 1 MiB the copy into
// the file costs as much again).
constexpr size_t kIoSize = size_t(256) << 10;
static_assert(kIoSize % kChunkSize == 0);

// The I/O buffer, zeroed as far as it was used when it is freed, even when a coder raises.
struct IoBuffer {
    explicit IoBuffer(size_t n) : data(n ? new uint8_t[n] : nullptr) {}
    ~IoBuffer() { core::secureWipe(data.get(), used); }
    void read(size_t n) { used = std::max(used, n); }
    std::unique_ptr<uint8_t[]> data;
    size_t used = 0;
};

// The reads and writes of a run into another stream, on their own thread: each buffer the
// coder hands back is written and then filled with the next block of the source, so that
// neither copy holds up the coding. There are kDepth buffers, each with at most one job;
// jobs run in the order handed over, so the source is read and the destination written
// in order, and a writer that a busy machine runs late does not stop the coding at every
// block. A failed write is raised by the next call, and the jobs after it are dropped; a
// failed read is raised when its block is taken.
class BlockIo {
public:
    static constexpr size_t kDepth = 4;

    BlockIo(core::Stream* source, core::Stream* dest) : source_(source), dest_(dest), thread_([this] { loop(); }) {}
    ~BlockIo() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BlockIo(const BlockIo&) = delete;
    BlockIo& operator=(const BlockIo&) = delete;

    // Buffer i (i < kDepth, free): writes write bytes of data at writePos, then reads up to
    // read bytes at readPos into data.
    void submit(size_t i, uint8_t* data, size_t write, int64_t writePos, size_t read, int64_t readPos) {
        {
            std::lock_guard lock(mutex_);
            if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
            jobs_[i] = {data, write, writePos, read, readPos, 0, true, nullptr};
            order_[(first_ + count_) % kDepth] = i;
            ++count_;
        }
        changed_.notify_all();
    }
    // Waits for buffer i's job: the bytes read into it. A read that raised raises here,
    // when the coder comes to that block, as a read in turn would have.
    size_t take(size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return error_ || !jobs_[i].pending; });
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        if (jobs_[i].readError) std::rethrow_exception(std::exchange(jobs_[i].readError, nullptr));
        return jobs_[i].got;
    }
    // Waits until no job is left; raises what a job raised.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ == 0; });
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    struct Job {
        uint8_t* data = nullptr;
        size_t write = 0;
        int64_t writePos = 0;
        size_t read = 0;
        int64_t readPos = 0;
        size_t got = 0;
        bool pending = false;
        std::exception_ptr readError;
    };

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || count_ > 0; });
            if (count_ == 0) return;
            Job& job = jobs_[order_[first_]];  // stays pending until it is done
            lock.unlock();
            std::exception_ptr error, readError;
            size_t got = 0;
            try {
                if (job.write) {
                    if (dest_->position() != job.writePos) dest_->seek(job.writePos);
                    dest_->writeBuffer(job.data, job.write);
                }
            } catch (...) {
                error = std::current_exception();
            }
            try {
                if (job.read && !error) {
                    if (source_->position() != job.readPos) source_->seek(job.readPos);
                    got = source_->read(job.data, job.read);
                }
            } catch (...) {
                readError = std::current_exception();
            }
            lock.lock();
            job.got = got;
            job.readError = readError;
            job.pending = false;
            first_ = (first_ + 1) % kDepth;
            --count_;
            if (error) {
                error_ = error;
                for (; count_; --count_, first_ = (first_ + 1) % kDepth) jobs_[order_[first_]].pending = false;
            }
            changed_.notify_all();
        }
    }

    core::Stream* source_;
    core::Stream* dest_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Job jobs_[kDepth];
    size_t order_[kDepth] = {};     // buffer numbers of the jobs, oldest at first_
    size_t first_ = 0, count_ = 0;  // jobs handed over and not yet done
    bool quit_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

// Runs `step` and swallows what it raises: used while another error is on its way out.
template <class F>
void quietly(F step) noexcept {
    try {
        step();
    } catch (...) {
    }
}
}  // namespace

const TProgressEvent& ProgressHook() { return tProgressHook; }
void SetProgressHook(TProgressEvent hook) { tProgressHook = std::move(hook); }

TProtection::TProtection(std::shared_ptr<TProtection> protection) { SetProtection(std::move(protection)); }

TProtection::~TProtection() = default;

void TProtection::SetProtection(std::shared_ptr<TProtection> protection) {
    if (protection == protection_) return;
    for (const TProtection* p = protection.get(); p; p = p->protection_.get()) {
        if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
    }
    protection_ = std::move(protection);
}

void TProtection::BeginAction(TCoderAction action) {
    if (protection_) protection_->BeginAction(action);
}

void TProtection::EndAction(TCoderAction action) {
    if (protection_) protection_->EndAction(action);
}

void TProtection::ProcessChunk(uint8_t* buffer, size_t size, TCoderAction action) {
    if (protection_) protection_->ProcessChunk(buffer, size, action);
}

void TProtection::DoProgress(TProtection* sender, int64_t current, int64_t maximal) {
    if (tProgressHook) tProgressHook(sender, current, maximal);
}

void TProtection::ProcessStream(core::Stream* source, core::Stream* dest, int64_t dataSize,
                                TCoderAction action) {
    if (!source) return;
    if (!dest) dest = source;
    if (dataSize < 0) {
        dataSize = source->size();
        source->seek(0);
    }
    BeginAction(action);
    struct EndGuard {
        TProtection* self;
        TCoderAction action;
        bool armed = true;
        ~EndGuard() noexcept(false) {
            if (!armed) return;
            // Report the end and close the action; an error from these steps must not mask
            // one that is already on its way out.
            if (std::uncaught_exceptions() > 0) {
                try {
                    self->DoProgress(self, 0, 0);
                } catch (...) {
                }
                try {
                    self->EndAction(action);
                } catch (...) {
                }
            } else {
                self->DoProgress(self, 0, 0);
                self->EndAction(action);
            }
        }
    } guard{this, action};

    DoProgress(this, 0, dataSize);
    // Large reads and writes, coded and reported piece by piece. When a coder or a progress
    // report raises, the pieces coded so far are written and the source is left after the
    // last piece taken, as a piece-by-piece loop would leave them.
    const size_t ioSize =
        size_t(std::clamp<int64_t>((dataSize + int64_t(kChunkSize) - 1) / int64_t(kChunkSize), 1,
                                   int64_t(kIoSize / kChunkSize))) * kChunkSize;
    // With more than one block to code into another stream, the blocks are read and
    // written by a second thread while others are coded.
    if (action != caCalc && source != dest && dataSize > int64_t(ioSize)) {
        processBlocksBehind(source, dest, dataSize, ioSize, action);
        return;
    }
    int64_t readPos = source->position();
    int64_t writePos = dest->position();
    int64_t remaining = dataSize;
    const bool sameStream = (source == dest);
    IoBuffer buffer(ioSize);
    uint8_t* const data = buffer.data.get();
    while (remaining > 0) {
        const size_t want = size_t(std::min<int64_t>(remaining, int64_t(ioSize)));
        if (action != caCalc && (sameStream || source->position() != readPos)) source->seek(readPos);
        const int64_t readStart = action == caCalc ? source->position() : readPos;
        const size_t n = source->read(data, want);
        buffer.read(n);
        if (n == 0) break;
        size_t coded = 0, taken = 0;  // bytes coded and reported; bytes handed to the coder
        const auto writeCoded = [&] {
            if (action == caCalc || coded == 0) return;
            if (sameStream || dest->position() != writePos) dest->seek(writePos);
            dest->writeBuffer(data, coded);
            writePos += int64_t(coded);
        };
        try {
            codePieces(data, n, coded, taken, remaining, dataSize, action);
        } catch (...) {
            quietly(writeCoded);
            quietly([&] { source->seek(readStart + int64_t(taken)); });
            throw;
        }
        writeCoded();
        readPos = readStart + int64_t(n);
    }
}

void TProtection::codePieces(uint8_t* data, size_t n, size_t& coded, size_t& taken, int64_t& remaining,
                             int64_t dataSize, TCoderAction action) {
    while (coded < n) {
        const size_t piece = std::min(kChunkSize, n - coded);
        taken = coded + piece;
        ProcessChunk(data + coded, piece, action);
        coded += piece;
        remaining -= int64_t(piece);
        DoProgress(this, dataSize - remaining, dataSize);
    }
}

void TProtection::processBlocksBehind(core::Stream* source, core::Stream* dest, int64_t dataSize, size_t ioSize,
                                      TCoderAction action) {
    constexpr size_t kDepth = BlockIo::kDepth;
    std::deque<IoBuffer> buffers;  // never moved: the other thread holds their addresses
    for (size_t i = 0; i < kDepth; ++i) {
        buffers.emplace_back(ioSize);
        buffers.back().read(ioSize);  // filled on the other thread: wiped whole at the end
    }
    int64_t readPos = source->position();  // where the next block to be asked for starts
    int64_t writePos = dest->position();
    int64_t toRead = dataSize, remaining = dataSize;
    size_t wants[kDepth] = {};    // bytes asked for into each buffer (0: none)
    int64_t starts[kDepth] = {};  // and where they start in the source
    const auto ask = [&](size_t i) {
        wants[i] = size_t(std::min<int64_t>(toRead, int64_t(ioSize)));
        starts[i] = readPos;
        readPos += int64_t(wants[i]);
        toRead -= int64_t(wants[i]);
    };
    int64_t readEnd = readPos;  // after the last byte taken from the source
    // From here on only the other thread touches the two streams, but after a wait.
    BlockIo io(source, dest);
    for (size_t i = 0; i < kDepth && toRead > 0; ++i) {
        ask(i);
        io.submit(i, buffers[i].data.get(), 0, 0, wants[i], starts[i]);
    }
    for (size_t turn = 0; wants[turn] > 0; turn = (turn + 1) % kDepth) {
        uint8_t* const data = buffers[turn].data.get();
        size_t n = 0;
        try {
            n = io.take(turn);
        } catch (...) {
            quietly([&] { io.wait(); });  // the blocks before are written
            throw;
        }
        if (n == 0) break;
        readEnd = starts[turn] + int64_t(n);
        size_t coded = 0, taken = 0;
        try {
            codePieces(data, n, coded, taken, remaining, dataSize, action);
        } catch (...) {
            quietly([&] { io.wait(); });
            quietly([&] {
                if (coded == 0) return;
                if (dest->position() != writePos) dest->seek(writePos);
                dest->writeBuffer(data, coded);
            });
            quietly([&] { source->seek(starts[turn] + int64_t(taken)); });
            throw;
        }
        // A block shorter than asked for is the end of the source: nothing more is asked.
        const bool more = n == wants[turn] && toRead > 0;
        if (more) ask(turn);
        else wants[turn] = 0;
        io.submit(turn, data, coded, writePos, wants[turn], starts[turn]);
        writePos += int64_t(coded);
    }
    io.wait();
    // Blocks asked for past a source that ended early leave its position beyond the end.
    if (source->position() != readEnd) source->seek(readEnd);
}

void TProtection::ProcessFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                              TCoderAction action) {
    core::FileStream src(source, core::FileStream::Mode::Read);
    // A read that fails looks like the end of the data to the stream driver; for a file it
    // is an error, so that part of a file never stands in for the whole.
    const auto checkRead = [&] {
        if (const int err = src.lastError())
            throw core::StreamError("Cannot read " + source.string() + ": " + std::strerror(err), err);
    };
    if (action == caCalc) {
        ProcessStream(&src, &src, src.size(), caCalc);
        checkRead();
        return;
    }
    struct stat srcInfo {};
    if (::fstat(src.fd(), &srcInfo) != 0) {
        const int err = errno;
        throw core::StreamError("Cannot read " + source.string() + ": " + std::strerror(err), err);
    }
    // The target: the source itself when dest is blank or names the same file (by device
    // and inode, so two spellings of one file never truncate it before it is read).
    std::filesystem::path target = dest;
    mode_t mode = srcInfo.st_mode;
    if (trimmed(dest.string()).empty()) {
        target = source;
    } else {
        struct stat destInfo {};
        if (::stat(dest.c_str(), &destInfo) == 0) {
            if (destInfo.st_dev == srcInfo.st_dev && destInfo.st_ino == srcInfo.st_ino) target = source;
            else mode = destInfo.st_mode;
        }
    }
    // Replace what a symbolic link points at, not the link.
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        auto resolved = std::filesystem::canonical(target, ec);
        if (!ec) target = resolved;
    }
    // Written only where the file may be written: a read-only file is neither changed in
    // place nor replaced.
    if (!core::mayChangeFile(target)) {
        const int err = errno;
        throw core::StreamError("Cannot write " + target.string() + ": " + std::strerror(err), err);
    }
    core::NewFile out(target, mode & 0777);
    ProcessStream(&src, &out.stream(), src.size(), action);
    checkRead();
    out.stream().setSize(out.stream().position());
    out.commitReplace();
}

std::string TProtection::ProcessString(std::string_view source, TCoderAction action, int formatId) {
    if (source.empty()) return {};
    std::string bytes = action == caDecode ? ConvertFromFormat(source, formatId) : std::string(source);
    core::MemoryStream memory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    core::secureWipe(bytes);
    ProcessStream(&memory, &memory, memory.size(), action);
    const auto* data = reinterpret_cast<const char*>(memory.data().data());
    if (action == caDecode) return std::string(data, memory.data().size());
    return ConvertToFormat(data, int64_t(memory.data().size()), formatId);
}

size_t TProtection::ProcessBuffer(void* buffer, size_t size, TCoderAction action) {
    BeginAction(action);
    try {
        ProcessChunk(static_cast<uint8_t*>(buffer), size, action);
    } catch (...) {
        try {
            EndAction(action);
        } catch (...) {
        }
        throw;
    }
    EndAction(action);
    return size;
}

}  // namespace cipher
