// The file page's list during a long file run: every finished entry leaves the list. Our
// way takes off the entry's own row (RemoveEntryRow); the way before rebuilt the whole list
// after each entry (the entry erased, then FillFileTree over the rest), which made a run
// quadratic in its length. Both sides work on the same 10,000 files (empty files in
// $TMPDIR, default /tmp), in a list as the page shows it, under the offscreen platform.
//
// "first 20 entries": the first 20 finished entries of a 10,000-file run, ours against
// the rebuild (the whole run with the rebuild takes far too long to repeat: about 10,000
// times the per-entry figure shown). "whole run": all 10,000 entries, ours alone.
//
// bench_file_list [rounds]   (default 5)
#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/file_list.h"
#include "paired_runs.h"
#include "ui/file_tree.h"

namespace fs = std::filesystem;
using namespace sablewarden;

namespace {

constexpr int kFiles = 10000;
constexpr int kFirst = 20;

struct List {
    std::vector<app::FileEntry> entries;
    QTreeWidget* tree = nullptr;
};

std::vector<app::FileEntry> makeEntries(const fs::path& folder) {
    std::vector<app::FileEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        entries.push_back(app::MakeFileEntry({}, (folder / name).string(), -1));
    }
    return entries;
}

// The list as the page shows it before the run: filled once.
void fill(List& l, const std::vector<app::FileEntry>& from) {
    l.entries = from;
    ui::FillFileTree(l.tree, l.entries, 0, QStringLiteral("Today"));
}

bool ours(List& l, int finished) {
    for (int i = 0; i < finished; ++i) ui::RemoveEntryRow(l.tree, l.entries, 0);
    return int(l.entries.size()) == kFiles - finished && l.tree->topLevelItemCount() == kFiles - finished;
}

bool rebuild(List& l, int finished) {
    for (int i = 0; i < finished; ++i) {
        app::WipeEntry(l.entries.front());
        l.entries.erase(l.entries.begin());
        ui::FillFileTree(l.tree, l.entries, 0, QStringLiteral("Today"));
    }
    return int(l.entries.size()) == kFiles - finished && l.tree->topLevelItemCount() == kFiles - finished;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("bench_file_list_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        std::ofstream(folder / name).put('x');
    }
    const std::vector<app::FileEntry> entries = makeEntries(folder);
    QTreeWidget tree;
    QTreeWidget* t = ui::MakeFileTree(&tree, "vtFiles", QStringLiteral("Size"));
    t->resize(800, 600);
    List ourList{{}, t}, oldList{{}, t};

    bool ok = paired_runs::compare(
        "10,000-file run, list updates of the first 20 finished entries", 0,
        {{"ours", [&] { fill(ourList, entries); }, [&] { return ours(ourList, kFirst); }, {}},
         {"rebuild", [&] { fill(oldList, entries); }, [&] { return rebuild(oldList, kFirst); }, {}}},
        rounds);
    ok = paired_runs::compare("10,000-file run, list updates of all 10,000 finished entries", 0,
                              {{"ours", [&] { fill(ourList, entries); }, [&] { return ours(ourList, kFiles); }, {}}},
                              rounds) &&
         ok;
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
