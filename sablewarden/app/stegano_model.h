// The state and flows of the hidden-attachments page, without windows: the carrier,
// its capacity, the attachment archive (in memory), the compression choice, the
// container password and the changed flag.
#pragma once

#include <QString>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/attachment_archive.h"
#include "app/carrier_picture.h"
#include "app/picture_container.h"
#include "app/secret.h"

namespace sablewarden::app {

class SteganoModel {
public:
    explicit SteganoModel(core::SecureString internalKey) : internalKey_(std::move(internalKey)) {}

    enum class Result { Ok, NoCarrier, Unreadable, NoCapacity, TooLarge, Failed, WrongPassword, Cancelled, Damaged, NoContainer };
    struct Outcome {
        Result result = Result::Ok;
        std::string detail;  // the reason for a failure without a reason below
        int64_t needed = 0;  // TooLarge: the bytes the attachments would have needed
        int width = 0, height = 0;  // NoCapacity: the picture's size in pixels
        std::optional<ArchiveReason> reason{};  // why an attachment or file step failed
        bool ok() const { return result == Result::Ok; }
    };

    // Loads a carrier; on any failure the model is in the no-carrier state.
    Outcome loadCarrier(const QString& path);
    void close();

    bool hasCarrier() const { return !carrier_.isNull(); }
    const CarrierPicture& carrier() const { return carrier_; }
    // The carrier path with its extension changed to ".bmp".
    const QString& carrierPath() const { return carrierPath_; }
    // Whether saving to target would replace a file other than the one the carrier was
    // loaded from or last saved to: the file itself is compared, not its name, since the
    // carrier path names a ".bmp" beside a loaded picture of another kind.
    bool replacesAnotherFile(const QString& target) const;
    int64_t capacity() const { return capacity_; }
    // The largest archive the picture takes: an archive must stay below the capacity.
    // Every figure the page shows of the room counts in this.
    int64_t largestArchive() const { return capacity_ > 0 ? capacity_ - 1 : 0; }
    int64_t usedBytes() const { return archive_.empty() ? 0 : archive_.size(); }
    // What the archive may still grow by.
    int64_t freeBytes() const { return std::max<int64_t>(0, largestArchive() - usedBytes()); }
    int usedPercent() const;
    bool changed() const { return changed_; }
    int compressionIndex() const { return compressionIndex_; }
    const AttachmentArchive& archive() const { return archive_; }

    // Adds a file; TooLarge when the archive would reach the capacity (nothing added).
    Outcome addFile(const std::filesystem::path& path);
    Outcome remove(const std::vector<std::string>& names);
    // Packs the attachments again at the level of index; when the archive then no longer
    // fits (or packing fails) the previous level stays and TooLarge/Failed is returned.
    Outcome setCompressionIndex(int index);

    // Writes the carrier with the attachments (or with cleared carrier bits when there
    // are none) as a BMP to path (its extension forced to ".bmp"), which becomes the
    // carrier path. An empty password uses InternalKey.
    Outcome save(const QString& path, std::string_view password);

    // Reads the attachments from the carrier's bits.
    Outcome view(const ContainerPasswordAsk& ask);
    // The password that protects the container now (the one it was opened or saved
    // with; empty: none, the container is enciphered with InternalKey).
    const Secret& password() const { return password_; }
    // Whether saving with newPassword would leave a protected container without its
    // password: the user has to say so plainly first.
    bool removesProtection(std::string_view newPassword) const { return !password_.empty() && newPassword.empty(); }
    // Overwrites the container password and forgets it (at the end of the program).
    void wipePassword() { password_.wipe(); }

    // Writes one attachment to target (see WriteAttachmentFile).
    Outcome extract(const std::string& name, const std::filesystem::path& target, bool replace) const;

private:
    core::SecureString internalKey_;
    CarrierPicture carrier_;
    QString carrierPath_;
    QString carrierFile_;  // the file the carrier was read from or last written to
    int64_t capacity_ = 0;
    int compressionIndex_ = 3;
    AttachmentArchive archive_{CompressionLevelOf(3)};
    Secret password_;
    bool changed_ = false;
};

}  // namespace sablewarden::app
