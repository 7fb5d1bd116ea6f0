// rsrcpack: builds the suite's resource containers from plain sources.
//
//   rsrcpack build <manifest> <output.rsrc> [--depfile <file>]
//   rsrcpack check <table> <table> ...
//
// "build" reads the manifest (see pack.h) and writes the container; the output depends only
// on the inputs. "check" compares the string tables of the languages: the same ids, and the
// same placeholders in every text. Both exit with 1 and a message on any problem.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "pack.h"

namespace {

std::string escapeDep(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: rsrcpack build <manifest> <output.rsrc> [--depfile <file>]\n"
                 "       rsrcpack check <table> <table> ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "build") {
            if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--depfile") == 0)) return usage();
            const auto manifest = rsrcpack::readManifest(argv[2]);
            rsrcpack::writeFileSafely(argv[3], rsrcpack::buildContainer(manifest.entries));
            if (argc == 6) {
                std::string dep = escapeDep(argv[3]) + ":";
                for (const auto& in : manifest.inputs) {
                    dep += ' ';
                    dep += escapeDep(std::filesystem::absolute(in).string());
                }
                dep += "\n";
                rsrcpack::writeFileSafely(argv[5], std::vector<uint8_t>(dep.begin(), dep.end()));
            }
            return 0;
        }
        if (command == "check") {
            if (argc < 3) return usage();
            std::vector<std::pair<std::string, rsrcpack::StringTable>> tables;
            for (int i = 2; i < argc; ++i) tables.emplace_back(argv[i], rsrcpack::readStringTable(argv[i]));
            const auto problems = rsrcpack::checkLanguages(tables);
            for (const auto& p : problems) std::fprintf(stderr, "rsrcpack: %s\n", p.c_str());
            return problems.empty() ? 0 : 1;
        }
    } catch (const rsrcpack::PackError& e) {
        std::fprintf(stderr, "rsrcpack: %s\n", e.what());
        return 1;
    }
    return usage();
}
