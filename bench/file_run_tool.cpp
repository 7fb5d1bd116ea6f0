// One file run of the disk library as its own process, for the whole-process benchmarks:
//   file_run_tool encrypt|decrypt <source> <dest> <algorithm> <password> [--chunk-loop]
//   file_run_tool rekey <file> <algorithm> <old password> <new password> [--chunk-loop]
// --chunk-loop runs the plain 64 KiB chunk loop on one thread (the reference form).
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame.h"
#include "run_pipeline.h"
#include "runs.h"

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    if (argc > 6 && std::strcmp(argv[6], "--chunk-loop") == 0)
        tessarin::setPipelineShape({tessarin::kChunkSize, 1, true});
    const std::string op = argv[1];
    const auto alg = static_cast<uint16_t>(std::atoi(op == "rekey" ? argv[3] : argv[4]));
    bool ok = false;
    if (op == "encrypt" || op == "decrypt") ok = tessarin::cryptFile(op == "encrypt", argv[2], argv[3], alg, argv[5]);
    else if (op == "rekey") ok = tessarin::changePassword(argv[2], alg, argv[4], argv[5]);
    return ok ? 0 : 1;
}
