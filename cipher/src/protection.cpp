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
#include <optional>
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

// Writes blocks into a stream on its own thread, in the order they were handed over, so
// that the copy into the file overlaps the coding of the next blocks. The caller codes
// into kDepth buffers in turn: up to kDepth - 1 of them wait or are being written, so a
// writer that the system runs late (a busy machine) does not hold up the coding at every
// block. A failed write is raised by the next call; the blocks after it are not written.
class WriteBehind {
public:
    static constexpr size_t kDepth = 4;

    explicit WriteBehind(core::Stream* dest) : dest_(dest), thread_([this] { loop(); }) {}
    ~WriteBehind() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Waits until a place is free, then hands over n bytes to be written at pos; data must
    // stay as it is until kDepth - 1 further blocks have been handed over or wait returned.
    void submit(const uint8_t* data, size_t n, int64_t pos) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return error_ || count_ < kDepth - 1; });
            if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
            slots_[(first_ + count_) % kDepth] = {data, n, pos};
            ++count_;
        }
        changed_.notify_all();
    }
    // Waits until nothing is being written; raises what a write raised.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ == 0; });
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    struct Block {
        const uint8_t* data = nullptr;
        size_t size = 0;
        int64_t pos = 0;
    };

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || count_ > 0; });
            if (count_ == 0) return;
            const Block block = slots_[first_];  // stays counted until it is written
            lock.unlock();
            std::exception_ptr error;
            try {
                if (dest_->position() != block.pos) dest_->seek(block.pos);
                dest_->writeBuffer(block.data, block.size);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            first_ = (first_ + 1) % kDepth;
            --count_;
            if (error) {
                error_ = error;
                first_ = (first_ + count_) % kDepth;  // the blocks after a failed one are dropped
                count_ = 0;
            }
            changed_.notify_all();
        }
    }

    core::Stream* dest_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Block slots_[kDepth];
    size_t first_ = 0, count_ = 0;  // the blocks handed over and not yet written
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
    int64_t readPos = source->position();
    int64_t writePos = dest->position();
    int64_t remaining = dataSize;
    const bool sameStream = (source == dest);
    // With more than one block to code into another stream, blocks are written by a second
    // thread while the next are coded (WriteBehind::kDepth buffers in turn).
    const bool behind = action != caCalc && !sameStream && dataSize > int64_t(ioSize);
    std::deque<IoBuffer> buffers;  // never moved: the writer may hold their addresses
    for (size_t i = 0; i < (behind ? WriteBehind::kDepth : 1); ++i) buffers.emplace_back(ioSize);
    std::optional<WriteBehind> writer;
    if (behind) writer.emplace(dest);
    size_t turn = 0;
    while (remaining > 0) {
        IoBuffer& buffer = buffers[turn];
        uint8_t* const data = buffer.data.get();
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
            while (coded < n) {
                const size_t piece = std::min(kChunkSize, n - coded);
                taken = coded + piece;
                ProcessChunk(data + coded, piece, action);
                coded += piece;
                remaining -= int64_t(piece);
                DoProgress(this, dataSize - remaining, dataSize);
            }
        } catch (...) {
            if (writer) quietly([&] { writer->wait(); });
            quietly(writeCoded);
            quietly([&] { source->seek(readStart + int64_t(taken)); });
            throw;
        }
        if (writer) {
            writer->submit(data, coded, writePos);
            writePos += int64_t(coded);
            turn = (turn + 1) % buffers.size();
        } else {
            writeCoded();
        }
        readPos = readStart + int64_t(n);
    }
    if (writer) writer->wait();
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
