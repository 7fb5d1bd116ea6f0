// Coder base: chain links, the four drivers and the per-thread progress hook.
#include "cipher/protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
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

// Asks the processor to start loading the bytes a memory stream will hand out next, so the
// copy into the chunk buffer overlaps the coding of the current chunk instead of waiting
// on main memory. Other streams are left alone.
void prefetchNext(core::Stream* stream, int64_t pos, bool forWrite) {
    auto* m = dynamic_cast<core::MemoryStream*>(stream);
    if (!m || pos < 0 || pos >= m->size()) return;
    const size_t n = size_t(std::min<int64_t>(m->size() - pos, int64_t(kChunkSize)));
    const uint8_t* p = m->data().data() + pos;
    for (size_t off = 0; off < n; off += 64) {
        if (forWrite) __builtin_prefetch(p + off, 1);
        else __builtin_prefetch(p + off, 0);
    }
}

// Zeroes and frees the chunk buffer even when a coder raises.
struct ChunkBuffer {
    uint8_t data[kChunkSize] = {};
    ~ChunkBuffer() { core::secureWipe(data, sizeof data); }
};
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
    auto buffer = std::make_unique<ChunkBuffer>();
    int64_t readPos = source->position();
    int64_t writePos = dest->position();
    int64_t remaining = dataSize;
    const bool sameStream = (source == dest);
    while (remaining > 0) {
        const size_t want = size_t(std::min<int64_t>(remaining, int64_t(kChunkSize)));
        size_t n;
        if (action == caCalc) {
            n = source->read(buffer->data, want);
            if (n == 0) break;
            ProcessChunk(buffer->data, n, caCalc);
        } else {
            if (sameStream || source->position() != readPos) source->seek(readPos);
            n = source->read(buffer->data, want);
            readPos += int64_t(n);
            if (n == 0) break;
            if (remaining > int64_t(n)) {
                prefetchNext(source, readPos, false);
                if (!sameStream) prefetchNext(dest, writePos + int64_t(n), true);
            }
            ProcessChunk(buffer->data, n, action);
            if (sameStream || dest->position() != writePos) dest->seek(writePos);
            dest->writeBuffer(buffer->data, n);
            writePos += int64_t(n);
        }
        remaining -= int64_t(n);
        DoProgress(this, dataSize - remaining, dataSize);
    }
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
