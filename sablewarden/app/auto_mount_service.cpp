#include "app/auto_mount_service.h"

#include <QFile>
#include <QFileInfo>
#include <span>
#include <utility>

#include "app/disk_library.h"
#include "app/mount_service.h"
#include "app/texts/automount.h"
#include "common/internal_key.h"

namespace sablewarden::app {

namespace {

std::span<const unsigned char> bytesOf(const core::SecureString& key) {
    return {reinterpret_cast<const unsigned char*>(key.data()), key.size()};
}

}  // namespace

StoredAutoMountService::StoredAutoMountService(AutoMountServiceContext context) : ctx_(std::move(context)) {}

DiskLibrary* StoredAutoMountService::library() const {
    DiskLibrary* lib = ctx_.library ? ctx_.library() : nullptr;
    return lib && lib->loaded() ? lib : nullptr;
}

std::filesystem::path StoredAutoMountService::file() const { return ctx_.dataFolder / kAutoMountFileName; }

core::SecureString StoredAutoMountService::key() const {
    return ctx_.internalKey ? ctx_.internalKey() : core::SecureString();
}

// Our copy of InternalKey and the program's cached one are wiped after each use.
void StoredAutoMountService::wipe(core::SecureString& key) const {
    core::secureWipe(key.data(), key.size());
    key.clear();
    if (ctx_.wipeInternalKey) ctx_.wipeInternalKey();
}

ListLoad StoredAutoMountService::LoadAutoMountList() {
    list_.clear();
    DiskLibrary* lib = library();
    if (!lib) return ListLoad::NotTried;
    core::SecureString k = key();
    // without the program's key the list can neither be read nor written
    if (k.size() != common::kInternalKeyLength) {
        wipe(k);
        return ListLoad::NotTried;
    }
    const AutoMountFileResult r = ReadAutoMountFile(*lib, file(), bytesOf(k));
    wipe(k);
    list_ = r.list;
    switch (r.state) {
        case AutoMountFileState::Missing: return ListLoad::Missing;
        case AutoMountFileState::Loaded: return ListLoad::Loaded;
        case AutoMountFileState::Damaged:
            // the good entries are used; the file stays until the list is changed
            pendingMessage_ = txt::automount::ListDamaged;
            return ListLoad::Failed;
        case AutoMountFileState::Unreadable:
            pendingMessage_ = txt::automount::ListUnreadable;
            return ListLoad::Failed;
    }
    return ListLoad::Failed;
}

bool StoredAutoMountService::SaveAutoMountList() {
    DiskLibrary* lib = library();
    if (!lib) return false;
    core::SecureString k = key();
    const bool written =
        k.size() == common::kInternalKeyLength && WriteAutoMountFile(*lib, file(), bytesOf(k), list_);
    wipe(k);
    if (!written) {
        if (ctx_.message) ctx_.message(text(txt::automount::ListNotSaved), MessageKind::Error);
        return false;
    }
    // the list was changed by the user and is in its file now
    if (ctx_.saved) ctx_.saved();
    return true;
}

void StoredAutoMountService::AddAutoMountEntry(const QString& imagePath, char letter, uint8_t algorithm,
                                               bool cdRom) {
    AddImageEntry(list_, imagePath, letter, algorithm, cdRom);
    SaveAutoMountList();
}

void StoredAutoMountService::DisableAutoMountEntry(const QString& imagePath) {
    if (DisableImageEntry(list_, imagePath)) SaveAutoMountList();
}

void StoredAutoMountService::mountAtStart(MountService& mounts) {
    if (pendingMessage_) {
        const int id = std::exchange(pendingMessage_, 0);
        if (ctx_.message) ctx_.message(text(id), MessageKind::Warning);
    }
    // the program's own ticks change nothing in the list; cleared again in every case
    struct Suppress {
        bool& on;
        explicit Suppress(bool& flag) : on(flag) { on = true; }
        ~Suppress() { on = false; }
    } suppress(ticksSuppressed_);
    std::function<bool(const QString&)> isFile = ctx_.isFile;
    if (!isFile) isFile = [](const QString& p) { return QFileInfo(p).isFile(); };
    const AutoMountStartPlan plan = PlanMountAtStart(list_, mounts.mountedImagePaths(), isFile);
    for (const QString& path : plan.alreadyMounted) mounts.setDriveRowChecked(path, true);
    // an image that is not there now (a volume not attached) is skipped and keeps its entry
    for (const AutoMountStartMount& m : plan.mounts)
        mounts.MountImageFile(m.path, std::nullopt, m.flags, false, false, QString());
}

void AutoMountService::followDriveTick(const TDriveRecord& row, bool checked) {
    if (ticksSuppressed()) return;
    if (checked) AddAutoMountEntry(row.imagePath(), row.Letter, row.Algorithm, row.CdRom != 0);
    else DisableAutoMountEntry(row.imagePath());
}

}  // namespace sablewarden::app
