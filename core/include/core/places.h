// Per-user places that stand in for the Windows system folder, the registry, the
// desktop and the driver's device namespace.
//
// By default they follow the XDG base directories. Setting SABLEWARDEN_HOME moves all
// of them under that one folder (tests point it at a fresh temporary folder):
//   $SABLEWARDEN_HOME/system    system folder ("Warden.ini")
//   $SABLEWARDEN_HOME/registry  registry store
//   $SABLEWARDEN_HOME/desktop   desktop folder (launcher of the drop-target program)
//   $SABLEWARDEN_HOME/run       runtime folder of the disk daemon (socket, devices)
//   $SABLEWARDEN_HOME/data      the user's data place ($XDG_DATA_HOME: file types, launchers)
//   $SABLEWARDEN_HOME/media     stands for the desktop's folders of removable volumes
#pragma once

#include <filesystem>
#include <vector>

namespace core::places {

inline constexpr const char* kHomeVariable = "SABLEWARDEN_HOME";

// Each call reads the environment afresh and creates the folder, and the folders above it,
// when missing: mode 0700 whatever the umask. Raises std::filesystem::filesystem_error when
// it cannot be created.
std::filesystem::path systemFolder();
std::filesystem::path registryStore();
std::filesystem::path desktopFolder();
std::filesystem::path runtimeFolder();
// The user's data place (by default $XDG_DATA_HOME or ~/.local/share, whose access rights
// are left as they are). Created when missing, like the folders above, mode 0700.
std::filesystem::path userDataFolder();
// The folders under which the desktop mounts removable volumes (a USB stick appears as
// /media/<user>/<label> or /run/media/<user>/<label>); with SABLEWARDEN_HOME set, only
// its "media" folder. Neither read nor created here.
std::vector<std::filesystem::path> removableMediaFolders();

}  // namespace core::places
