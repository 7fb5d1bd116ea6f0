// What runs after a mount: the start program of an auto-mount entry turned into one safe
// step. Programs come only from the program's "Apps/" folder (an executable, a ".desktop"
// launcher or a symbolic link there), never from the mounted drive; a start-program text
// is split once into a program and its arguments and started without a shell.
#pragma once

#include <QString>
#include <filesystem>
#include <vector>

#include "platform/process_launcher.h"

namespace sablewarden::app {

struct StartPlan {
    enum class Kind {
        None,          // nothing to start (no text, or nothing fitting was found)
        OpenFolder,    // "Explorer": the drive's folder with the user's file manager
        OpenDocument,  // a file on the drive, opened by the user's default program
        Run,           // a program from "Apps/"
    };
    Kind kind = Kind::None;
    std::filesystem::path path;        // OpenFolder / OpenDocument
    platform::ProcessRequest request;  // Run
    QString refused;                   // why a text was not followed (empty: nothing refused)
};

// The target of a shortcut file in "Apps/": a ".desktop" launcher's program (its Exec
// value's first word, looked up in $PATH when it is a bare name) or a symbolic link's
// final target; empty when the file is neither or cannot be read.
std::filesystem::path ResolveShortcut(const std::filesystem::path& fileName);

// The plan for a start-program text on a drive whose folder is driveFolder:
// - "Explorer" (exact): open the drive folder;
// - a text containing "{Drive$}" (any letter case): split into words first (double
//   quotes group), then the first placeholder is replaced by the drive folder with a
//   trailing '/'. When it stood in the first word, that word names a file on the drive:
//   it is opened as a document only when it is a regular file that is neither executable
//   nor a launcher; otherwise the first word is a program of "Apps/" and the rest are its
//   arguments;
// - any other text: the program of that name in "Apps/", run in the drive folder.
// A program of "Apps/" is the file of that name when it is executable, or the target of
// "<name>.desktop" or of a symbolic link "<name>"; a target inside the drive is refused.
StartPlan PlanStartProgram(const QString& startProgram, const std::filesystem::path& driveFolder,
                           const std::filesystem::path& appsFolder);

}  // namespace sablewarden::app
