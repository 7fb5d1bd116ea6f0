// One file run of the disk library as its own process, for the whole-process benchmarks:
//   file_run_tool encrypt|decrypt <source> <dest> <algorithm> <password> [option]
//   file_run_tool rekey <file> <algorithm> <old password> <new password> [option]
// option: --chunk-loop runs the plain 64 KiB chunk loop on one thread (the reference form);
// --block=<bytes> and --coders=<n> set the pipeline's block size and coding threads.
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame.h"
#include "run_pipeline.h"
#include "runs.h"

// Files only: no drive letter resolver is installed, so letters name no volume here.
int main(int argc, char** argv) {
    if (argc < 6) return 2;
    tessarin::PipelineShape shape;
    for (int i = 6; i < argc; ++i) {
        if (std::strcmp(argv[i], "--chunk-loop") == 0) shape = {tessarin::kChunkSize, 1, true};
        else if (std::strncmp(argv[i], "--block=", 8) == 0) shape.blockSize = std::strtoull(argv[i] + 8, nullptr, 10);
        else if (std::strncmp(argv[i], "--coders=", 9) == 0) shape.coders = unsigned(std::atoi(argv[i] + 9));
        else return 2;
    }
    tessarin::setPipelineShape(shape);
    const std::string op = argv[1];
    const auto alg = static_cast<uint16_t>(std::atoi(op == "rekey" ? argv[3] : argv[4]));
    bool ok = false;
    if (op == "encrypt" || op == "decrypt") ok = tessarin::cryptFile(op == "encrypt", argv[2], argv[3], alg, argv[5]);
    else if (op == "rekey") ok = tessarin::changePassword(argv[2], alg, argv[4], argv[5]);
    return ok ? 0 : 1;
}
