/*
 * Holds one carrier picture, the attachment archive meant for it, and that archive's compression
 * level and password. loadCarrier sets the picture and its capacity; addFile, remove and
 * setCompressionIndex edit the archive; view replaces it with what is read back from the pixels;
 * save embeds the sealed archive into a copy and writes it as a BMP. Steps report through Outcome,
 * where failure turns caught exceptions into reasons, and changed_ marks edits since the last save
 * or load.
 */
#include "app/stegano_model.h"

#include <QFile>
#include <cmath>

#include "core/file_io.h"
#include "core/stream.h"

namespace sablewarden::app {

namespace {

// The outcome of a failed step: the reason of an ArchiveError or of a file that could not
// be read or written (file names that file), else the exception's note.
SteganoModel::Outcome failure(SteganoModel::Result result, const std::exception& ex, const std::string& file = {}) {
    SteganoModel::Outcome o{result, ex.what()};
    // An ArchiveError's own reason wins; a stream error becomes a system reason naming the given
    // file, and any other exception keeps only its text.
    if (const auto* a = dynamic_cast<const ArchiveError*>(&ex)) {
        o.reason = a->reason();
    } else if (const auto* s = dynamic_cast<const core::StreamError*>(&ex)) {
        ArchiveReason r;
        r.kind = ArchiveReason::Kind::System;
        r.code = s->errorCode();
        r.subject = file;
        o.reason = std::move(r);
    }
    return o;
}

}  // namespace

SteganoModel::Outcome SteganoModel::loadCarrier(const QString& path) {
    // Clearing first means a picture that fails to load leaves the model with no carrier.
    close();
    CarrierPicture picture;
    ArchiveReason why;
    if (!picture.load(path, &why)) {
        Outcome o;
        o.result = Result::Unreadable;
        o.reason = std::move(why);
        return o;
    }
    const int64_t capacity = PictureCapacity(picture.width(), picture.height());
    if (capacity <= 0) {
        Outcome o{Result::NoCapacity, {}};
        o.width = picture.width();
        o.height = picture.height();
        return o;
    }
    carrier_ = std::move(picture);
    capacity_ = capacity;
    // carrierPath_ is where a save would go (always a BMP name), while carrierFile_ is the file
    // actually read.
    carrierPath_ = WithBmpExtension(path);
    carrierFile_ = path;
    return {};
}

void SteganoModel::close() {
    password_.wipe();
    carrier_ = CarrierPicture();
    carrierPath_.clear();
    carrierFile_.clear();
    capacity_ = 0;
    // Every reset returns to compression index 3 with an empty archive and nothing marked as
    // changed.
    archive_ = AttachmentArchive(CompressionLevelOf(3));
    compressionIndex_ = 3;
    changed_ = false;
}

bool SteganoModel::replacesAnotherFile(const QString& target) const {
    const auto pathOf = [](const QString& name) { return std::filesystem::path(QFile::encodeName(name).toStdString()); };
    const std::filesystem::path file = pathOf(target);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    // True only for an existing file other than the loaded carrier, so saving back over the
    // carrier itself is not reported.
    return carrierFile_.isEmpty() || !core::sameFile(file, pathOf(carrierFile_));
}

int SteganoModel::usedPercent() const {
    if (capacity_ <= 0) return 0;
    // Rounded to the nearest percent; e.g. 512 bytes used of 2048 gives 25, and no capacity gives
    // 0.
    return static_cast<int>(std::lround(static_cast<double>(usedBytes()) * 100.0 / static_cast<double>(capacity_)));
}

SteganoModel::Outcome SteganoModel::addFile(const std::filesystem::path& path) {
    if (!hasCarrier()) return {Result::NoCarrier, {}};
    // Edits go to a copy, so a throw or a result that no longer fits leaves archive_ as it was.
    AttachmentArchive next = archive_;
    try {
        next.addFile(path);
    } catch (const std::exception& ex) {
        return failure(Result::Failed, ex);
    }
    // A too-large outcome carries the size the archive would have had.
    if (!ArchiveFits(next.size(), capacity_)) return {Result::TooLarge, {}, next.size()};
    archive_ = std::move(next);
    changed_ = true;
    return {};
}

SteganoModel::Outcome SteganoModel::remove(const std::vector<std::string>& names) {
    if (!hasCarrier()) return {Result::NoCarrier, {}};
    try {
        archive_.remove(names);
    } catch (const std::exception& ex) {
        // The removal works on archive_ itself, so the modified flag is set on failure as well.
        changed_ = true;
        return failure(Result::Failed, ex);
    }
    changed_ = true;
    return {};
}

SteganoModel::Outcome SteganoModel::setCompressionIndex(int index) {
    // Keeps the index in 0..3; e.g. 5 becomes 1.
    index &= 3;
    // An empty archive only takes the new level; nothing needs recompressing and nothing counts as
    // changed.
    if (archive_.empty()) {
        compressionIndex_ = index;
        archive_ = AttachmentArchive(CompressionLevelOf(index));
        return {};
    }
    AttachmentArchive next = archive_;
    try {
        next.setLevel(CompressionLevelOf(index));
    } catch (const std::exception& ex) {
        return failure(Result::Failed, ex);
    }
    if (!ArchiveFits(next.size(), capacity_)) return {Result::TooLarge, {}, next.size()};
    archive_ = std::move(next);
    compressionIndex_ = index;
    changed_ = true;
    return {};
}

SteganoModel::Outcome SteganoModel::save(const QString& path, std::string_view password) {
    if (!hasCarrier()) return {Result::NoCarrier, {}};
    const QString target = WithBmpExtension(path);
    // Embedding goes into a copy; the held picture changes only after the file is written.
    CarrierPicture out = carrier_;
    try {
        core::SecureBytes hidden;
        if (archive_.empty()) {
            // An empty archive writes zeros over the whole hidden area, so no earlier container is
            // left in the picture.
            hidden.assign(static_cast<size_t>(CarrierBytes(out.width(), out.height())), 0);
        } else {
            if (!ArchiveFits(archive_.size(), capacity_)) return {Result::TooLarge, {}};
            hidden = SealContainer(archive_.bytes(), compressionIndex_, password, internalKey_);
        }
        if (!EmbedStream(out.pixels(), out.pixelCount(), hidden.data(), hidden.size())) return {Result::TooLarge, {}};
        out.saveBmp(target);
    } catch (const std::exception& ex) {
        return failure(Result::Failed, ex, target.toStdString());
    }
    // After a successful write the model points at the written file and keeps the password it was
    // sealed with.
    carrier_ = std::move(out);
    carrierPath_ = target;
    carrierFile_ = target;
    password_ = Secret(password);
    changed_ = false;
    return {};
}

SteganoModel::Outcome SteganoModel::view(const ContainerPasswordAsk& ask) {
    if (!hasCarrier()) return {Result::NoCarrier, {}};
    // The archive is emptied first, so any failure below leaves an empty list rather than the
    // previous one.
    archive_ = AttachmentArchive(CompressionLevelOf(compressionIndex_));
    const core::SecureBytes hidden = ExtractStream(carrier_.pixels(), carrier_.pixelCount());
    OpenedContainer opened;
    try {
        opened = OpenContainer(hidden, internalKey_, ask);
    } catch (const std::exception& ex) {
        return failure(Result::Failed, ex);
    }
    switch (opened.status) {
    case OpenStatus::NoContainer: return {Result::NoContainer, {}};
    case OpenStatus::Damaged: return {Result::Damaged, {}};
    case OpenStatus::WrongPassword: return {Result::WrongPassword, {}};
    case OpenStatus::Cancelled: return {Result::Cancelled, {}};
    case OpenStatus::Opened: break;
    }
    const int index = opened.header.compressionIndex();
    try {
        archive_ = AttachmentArchive::fromBytes(opened.archive.data(), opened.archive.size(), CompressionLevelOf(index));
    } catch (const std::exception& ex) {
        // An archive that opened but cannot be parsed counts as damaged, not as a plain failure.
        return failure(Result::Damaged, ex);
    }
    compressionIndex_ = index;
    password_ = std::move(opened.password);
    return {};
}

SteganoModel::Outcome SteganoModel::extract(const std::string& name, const std::filesystem::path& target,
                                            bool replace) const {
    // Looked up by name; a missing name gives a NoSuchAttachment reason and nothing is written.
    const int i = archive_.find(name);
    if (i < 0) {
        Outcome o{Result::Failed, "no attachment " + name};
        o.reason = ArchiveReason{ArchiveReason::Kind::NoSuchAttachment, 0, 0, name};
        return o;
    }
    try {
        WriteAttachmentFile(target, archive_.entries()[static_cast<size_t>(i)].data, replace);
    } catch (const std::exception& ex) {
        return failure(Result::Failed, ex, target.string());
    }
    return {};
}

}  // namespace sablewarden::app
