/*
 * Builds and parses the binary plains of the certificate index, certificate files, certificate
 * copies and key trailers, all as little-endian fields and u32-counted texts. Writer appends to a
 * vector the caller owns. Reader checks each field against the bytes left and latches failure, so
 * each parser reads every field first and checks the result once at the end. Small helpers derive
 * the kind bits, today's date as a day count, a new guid, and a key's text form.
 */
#include "app/certificates.h"

#include <QDateTime>
#include <QUuid>
#include <cstring>

#include "core/bytes.h"

namespace sablewarden::app {

namespace {

// Appends little-endian fields and texts.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void u16(uint16_t v) {
        uint8_t b[2];
        core::putLE16(b, v);
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        core::putLE32(b, v);
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        uint8_t b[8];
        core::putLE64(b, v);
        bytes(b, 8);
    }
    // The count is cast to u32 and written before the bytes, which is the form Reader::text
    // expects.
    void text(std::string_view s) {
        u32(uint32_t(s.size()));
        bytes(s.data(), s.size());
    }

private:
    std::vector<uint8_t>& out_;
};

// Reads fields, each checked against the bytes that remain; once a read failed every
// later one fails too.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}
    bool ok() const { return ok_; }
    // After a failure the reader reports nothing left, whatever the position.
    size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    bool atEnd() const { return ok_ && pos_ == data_.size(); }
    const uint8_t* take(size_t n) {
        // Written as n > size - pos, so a very large count cannot wrap the sum and slip past the
        // check.
        if (!ok_ || n > data_.size() - pos_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return p ? core::getLE16(p) : 0;
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return p ? core::getLE32(p) : 0;
    }
    uint64_t u64() {
        const uint8_t* p = take(8);
        return p ? core::getLE64(p) : 0;
    }
    Guid guid() {
        Guid g{};
        if (const uint8_t* p = take(16)) std::memcpy(g.data(), p, 16);
        return g;
    }
    // A u32-counted text.
    template <class S>
    void text(S& out) {
        // When the count exceeds what remains, take fails and out keeps its old value.
        const uint32_t n = u32();
        const uint8_t* p = take(n);
        if (p) out.assign(reinterpret_cast<const char*>(p), n);
    }
    // A key of exactly 60 bytes after a length field already read.
    void key(uint32_t length, KeyBytes& out) {
        // A length other than 60 fails the reader without consuming any key bytes, and because
        // failure latches, every later field fails too.
        if (length != kKeyLength) {
            ok_ = false;
            return;
        }
        const uint8_t* p = take(kKeyLength);
        if (p) out.assign(p, p + kKeyLength);
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Overwrites the bytes before clearing, so nothing readable stays in the buffer.
void wipeText(std::string& s) noexcept {
    core::secureWipe(s);
    s.clear();
}

}  // namespace

// ParseCopyPlain calls this both before reading and after a rejected parse, so a bad copy leaves
// no partial secrets behind.
void TMainCertificate::Wipe() noexcept {
    guid.fill(0);
    flags = 0;
    wipeText(name);
    password.wipe();
    core::secureWipe(imageKey.data(), imageKey.size());
    imageKey.clear();
    wipeText(imagePath);
    core::secureWipe(certificateKey.data(), certificateKey.size());
    certificateKey.clear();
}

void TCertificateEntry::Wipe() noexcept {
    guid.fill(0);
    wipeText(name);
    wipeText(fileName);
    flags = 0;
    created = 0;
}

bool IsCertificateFileName(std::string_view name) {
    // The name must be exactly 32 uppercase hex digits followed by ".swc" (32 + 4 = 36
    // characters); lowercase digits are refused.
    if (name.size() != 36 || name.substr(32) != ".swc") return false;
    for (size_t i = 0; i < 32; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::vector<uint8_t> BuildIndexPlain(const std::vector<TCertificateEntry>& entries) {
    std::vector<uint8_t> out;
    Writer w(out);
    w.u32(uint32_t(entries.size()));
    for (const auto& e : entries) {
        w.bytes(e.guid.data(), 16);
        w.text(e.name);
        w.u16(e.flags);
        w.text(e.fileName);
        uint64_t bits;
        // The double is copied bit for bit into a u64, so the date round-trips exactly.
        std::memcpy(&bits, &e.created, 8);
        w.u64(bits);
    }
    return out;
}

std::optional<std::vector<TCertificateEntry>> ParseIndexPlain(std::span<const uint8_t> data) {
    Reader r(data);
    // The count is read as signed, so a value with the top bit set becomes negative and is
    // refused.
    const int32_t count = int32_t(r.u32());
    if (!r.ok() || count < 0) return std::nullopt;
    std::vector<TCertificateEntry> entries;
    // The loop stops at the end of the data. A count larger than the entries present yields fewer
    // entries, but an entry cut off partway fails the whole parse.
    for (int32_t i = 0; i < count && !r.atEnd(); ++i) {
        TCertificateEntry e;
        e.guid = r.guid();
        r.text(e.name);
        e.flags = r.u16();
        r.text(e.fileName);
        const uint64_t bits = r.u64();
        // One entry whose file name fails IsCertificateFileName rejects the whole index.
        if (!r.ok() || !IsCertificateFileName(e.fileName)) return std::nullopt;
        std::memcpy(&e.created, &bits, 8);
        // Flag bits outside cfIndexMask are dropped on load.
        e.flags &= cfIndexMask;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<uint8_t> BuildCertificateFilePlain(const Guid& guid, std::span<const unsigned char> imageKey,
                                               std::string_view imagePath, const common::TDriveBinding& binding) {
    std::vector<uint8_t> out;
    // With a 60-byte key the fixed part is 16 + 2 + 60 + 4 + 4 + 8 + 4 = 98 bytes, plus the path.
    out.reserve(98 + imagePath.size());
    Writer w(out);
    w.bytes(guid.data(), 16);
    w.u16(uint16_t(imageKey.size()));
    w.bytes(imageKey.data(), imageKey.size());
    w.text(imagePath);
    w.u32(binding.serial);
    w.u64(uint64_t(binding.totalBytes));
    // A reserved zero field, which the parser reads and ignores.
    w.u32(0);
    return out;
}

std::optional<CertificateFilePlain> ParseCertificateFilePlain(std::span<const uint8_t> data) {
    Reader r(data);
    CertificateFilePlain c;
    c.guid = r.guid();
    // The u16 length comes first, and key() accepts only 60.
    r.key(r.u16(), c.imageKey);
    r.text(c.imagePath);
    c.binding.serial = r.u32();
    c.binding.totalBytes = int64_t(r.u64());
    r.u32();  // reserved
    // atEnd is false both for short data and for trailing bytes. The key and path already read are
    // wiped before nothing is returned.
    if (!r.atEnd()) {
        core::secureWipe(c.imageKey.data(), c.imageKey.size());
        wipeText(c.imagePath);
        return std::nullopt;
    }
    return c;
}

std::vector<uint8_t> BuildCopyPlain(const Guid& guid, uint16_t kind, std::string_view name,
                                    std::string_view extraPassword, std::span<const unsigned char> imageKey,
                                    std::string_view imagePath, std::span<const unsigned char> certificateKey) {
    std::vector<uint8_t> out;
    Writer w(out);
    w.bytes(guid.data(), 16);
    w.u16(kind);
    w.text(name);
    w.text(extraPassword);
    w.u16(uint16_t(imageKey.size()));
    w.bytes(imageKey.data(), imageKey.size());
    w.text(imagePath);
    w.u16(uint16_t(certificateKey.size()));
    w.bytes(certificateKey.data(), certificateKey.size());
    return out;
}

bool ParseCopyPlain(std::span<const uint8_t> data, TMainCertificate& c) {
    c.Wipe();
    Reader r(data);
    c.guid = r.guid();
    c.flags = r.u16();
    r.text(c.name);
    {
        // The extra password is read by hand so that it goes straight into a Secret rather than a
        // plain string.
        const uint32_t n = r.u32();
        const uint8_t* p = r.take(n);
        if (p) c.password = Secret(std::string_view(reinterpret_cast<const char*>(p), n));
    }
    r.key(r.u16(), c.imageKey);
    r.text(c.imagePath);
    r.key(r.u16(), c.certificateKey);
    if (!r.atEnd()) {
        c.Wipe();
        return false;
    }
    return true;
}

std::vector<uint8_t> BuildKeyTrailerPlain(std::span<const unsigned char> certificateKey, const Guid& guid,
                                          const common::TDriveBinding& volume) {
    std::vector<uint8_t> out;
    out.reserve(kKeyTrailerPlainSize);
    Writer w(out);
    // There is no length field here, unlike the copy. The parser assumes a 60-byte key and
    // consumes 60 + 16 + 4 + 8 = 88 bytes.
    w.bytes(certificateKey.data(), certificateKey.size());
    w.bytes(guid.data(), 16);
    w.u32(volume.serial);
    w.u64(uint64_t(volume.totalBytes));
    return out;
}

std::optional<KeyTrailerPlain> ParseKeyTrailerPlain(std::span<const uint8_t> data) {
    if (data.size() != kKeyTrailerPlainSize) return std::nullopt;
    Reader r(data);
    KeyTrailerPlain t;
    r.key(kKeyLength, t.certificateKey);
    t.guid = r.guid();
    t.serial = r.u32();
    t.totalBytes = int64_t(r.u64());
    if (!r.atEnd()) return std::nullopt;
    return t;
}

uint16_t CertificateKind(uint16_t creationKind, bool withExtraPassword) {
    uint16_t kind = creationKind;
    // Any bit other than cfCdRom forces cfPortable. cfCdRom alone stays as it is.
    if (kind & ~cfCdRom) kind |= cfPortable;
    // Both key bits are cleared, then exactly one is set.
    kind &= uint16_t(~(cfKey | cfKeyPassword));
    kind |= withExtraPassword ? cfKeyPassword : cfKey;
    return kind;
}

double NowAsDateTime() {
    const QDateTime now = QDateTime::currentDateTime();
    // local wall time counted as if it were UTC, like the system's date values
    const QDateTime wall(now.date(), now.time(), Qt::UTC);
    // Milliseconds are turned into days with a fraction and shifted by 25569 days. The epoch's
    // midnight gives 25569.0, and noon of the next day gives 25570.5.
    return double(wall.toMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

Guid NewGuid() {
    // toRfc4122 always yields 16 bytes in RFC byte order.
    const QByteArray b = QUuid::createUuid().toRfc4122();
    Guid g{};
    std::memcpy(g.data(), b.constData(), 16);
    return g;
}

std::string_view KeyAsTextPassword(std::span<const unsigned char> key) {
    const auto* p = reinterpret_cast<const char*>(key.data());
    // The text ends at the first zero byte or at the key's end. Keys from MakeKey contain no zero
    // byte, so all 60 bytes are used.
    return {p, strnlen(p, key.size())};
}

}  // namespace sablewarden::app
