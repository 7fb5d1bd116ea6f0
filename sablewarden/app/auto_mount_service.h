// The auto-mount list as the pages share it: "Automount.lst" (read at creation, written
// after every change the user makes), the entries the drive list's ticks add or disable,
// and the mount at start.
//
// AutoMountService is the seam the pages use; StoredAutoMountService is the real one.
// Tests hand the window a fake instead.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/auto_mount.h"
#include "app/drive_record.h"
#include "app/list_files.h"
#include "app/prompter.h"
#include "core/wipe.h"

namespace sablewarden::app {

class DiskLibrary;
class MountService;

class AutoMountService {
public:
    virtual ~AutoMountService() = default;

    // The list in use (the dialogs and the creation road change it, then save it).
    virtual AutoMountList& list() = 0;
    // Reads "Automount.lst". A damaged file gives its good entries, an unreadable one an
    // empty list; either is reported once at the mount at start and keeps its file until
    // the list is changed.
    virtual ListLoad LoadAutoMountList() = 0;
    // Writes the list (reported to the user when it fails); true when written.
    virtual bool SaveAutoMountList() = 0;
    // The drive list's check boxes: ticked adds (or re-enables) the image's entry, cleared
    // marks it not-at-start; the list is written after a change.
    virtual void AddAutoMountEntry(const QString& imagePath, char letter, uint8_t algorithm, bool cdRom) = 0;
    virtual void DisableAutoMountEntry(const QString& imagePath) = 0;
    // The mount at start (first show): entries for the start that are not mounted yet go
    // through the mount road; those mounted already get their row ticked. The program's
    // own ticks change nothing in the list meanwhile.
    virtual void mountAtStart(MountService& mounts) = 0;
    // While set, the drive list's check boxes change nothing in the list.
    virtual bool ticksSuppressed() const = 0;
    virtual void setTicksSuppressed(bool on) = 0;

    // A tick the user set or cleared on the drive list: the image's entry is added (or
    // enabled again) or marked not-at-start; nothing changes while the ticks are suppressed.
    void followDriveTick(const TDriveRecord& row, bool checked);
};

// What the real service uses. A hook left empty means "not there".
struct AutoMountServiceContext {
    // The disk library (null or not loaded: the list is neither read nor written).
    std::function<DiskLibrary*()> library;
    // The folder of "Automount.lst".
    std::filesystem::path dataFolder;
    // InternalKey, the list file's password; our copy and the program's cached one are
    // wiped after each use.
    std::function<core::SecureString()> internalKey;
    std::function<void()> wipeInternalKey;
    std::function<QString(int)> text;
    // Shows a message and waits for OK.
    std::function<void(const QString& text, MessageKind kind)> message;
    // The list was written after a change of the user's.
    std::function<void()> saved;
    // Whether an image file is there now; the default asks the file system.
    std::function<bool(const QString& path)> isFile;
};

class StoredAutoMountService final : public AutoMountService {
public:
    explicit StoredAutoMountService(AutoMountServiceContext context);

    AutoMountList& list() override { return list_; }
    ListLoad LoadAutoMountList() override;
    bool SaveAutoMountList() override;
    void AddAutoMountEntry(const QString& imagePath, char letter, uint8_t algorithm, bool cdRom) override;
    void DisableAutoMountEntry(const QString& imagePath) override;
    void mountAtStart(MountService& mounts) override;
    bool ticksSuppressed() const override { return ticksSuppressed_; }
    void setTicksSuppressed(bool on) override { ticksSuppressed_ = on; }

private:
    DiskLibrary* library() const;
    std::filesystem::path file() const;
    core::SecureString key() const;
    void wipe(core::SecureString& key) const;
    QString text(int id) const { return ctx_.text ? ctx_.text(id) : QString(); }

    AutoMountServiceContext ctx_;
    AutoMountList list_;
    bool ticksSuppressed_ = false;
    int pendingMessage_ = 0;  // a text id to show at the mount at start (list unreadable)
};

}  // namespace sablewarden::app
