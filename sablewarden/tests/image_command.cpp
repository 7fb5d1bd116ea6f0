// The image commands as a small program, for the kill campaign (scripts/kill_image_commands.py):
//   image_command encrypt SOURCE TARGET PASSWORD     AES-256, with trailer
//   image_command decrypt SOURCE TARGET PASSWORD
//   image_command rekey IMAGE OLD NEW
//   image_command finish IMAGE                       what the next command does first
//   image_command check IMAGE PASSWORD               prints the algorithm of the trailer (0: none)
// The exit code is 0 when the command was done.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/disk_library.h"
#include "app/image_operations.h"

namespace app = sablewarden::app;

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const auto library = app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
    if (!library->loaded()) {
        std::fprintf(stderr, "the disk library cannot be loaded\n");
        return 2;
    }
    app::ImageOperations ops(*library, {});
    const std::string cmd = argc > 1 ? argv[1] : "";
    const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    app::ImageOutcome o;
    if (cmd == "encrypt" && argc == 5) {
        o = ops.encrypt(arg(2), arg(3), 2, std::string_view(argv[4]));
    } else if (cmd == "decrypt" && argc == 5) {
        o = ops.decrypt(arg(2), arg(3), argv[4]);
    } else if (cmd == "rekey" && argc == 5) {
        o = ops.changePassword(arg(2), argv[3], argv[4]);
    } else if (cmd == "finish" && argc == 3) {
        const app::Interrupted left = ops.finishInterrupted(arg(2));
        for (const QString& f : left.finished) std::printf("finished %s\n", qPrintable(f));
        for (const QString& f : left.kept) std::printf("kept %s\n", qPrintable(f));
        return 0;
    } else if (cmd == "check" && argc == 4) {
        std::printf("%d\n", library->GetFileEncryption(arg(2), std::string_view(argv[3])));
        return 0;
    } else {
        std::fprintf(stderr, "usage: image_command encrypt|decrypt SRC DST PW | rekey IMG OLD NEW | finish IMG | "
                             "check IMG PW\n");
        return 2;
    }
    if (!o.details.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(o.details));
    return o.result == app::ImageResult::Done ? 0 : 1;
}
