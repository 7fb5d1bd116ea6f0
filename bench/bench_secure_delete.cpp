// Secure delete of one 256 MiB file: our four passes (inverted, one value, random,
// inverted; each pass synced) with truncation, random rename and removal, against
// `shred -n 3 -u` on the same kind of file (three random passes, synced, renamed and
// removed), started as a process with an argument list. The ratio per pass is the time
// ratio times 3/4. The file lies in $TMPDIR (default /tmp).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/secure_delete.h"
#include "core/random.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kSize = int64_t(256) << 20;

fs::path makeFile() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("bench_wipe_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path p = folder / "victim.bin";
    std::ofstream f(p, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (int64_t done = 0; done < kSize; done += static_cast<int64_t>(block.size())) {
        core::randomBytes(block.data(), block.size());
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    f.flush();
    ::sync();
    return p;
}

void SecureDelete256MiB_ours(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path p = makeFile();
        state.ResumeTiming();
        if (!sablewarden::app::SecureWipeFile(p.string()).deleted()) state.SkipWithError("wipe failed");
    }
    state.SetBytesProcessed(state.iterations() * kSize * 4);
    state.counters["passes"] = 4;
}

void SecureDelete256MiB_shred(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path p = makeFile();
        std::string path = p.string();
        std::vector<char*> argv = {const_cast<char*>("shred"), const_cast<char*>("-n"), const_cast<char*>("3"),
                                   const_cast<char*>("-u"), path.data(), nullptr};
        state.ResumeTiming();
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "shred", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("shred not found");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("shred failed");
    }
    state.SetBytesProcessed(state.iterations() * kSize * 3);
    state.counters["passes"] = 3;
}

}  // namespace

BENCHMARK(SecureDelete256MiB_ours)->Name("SecureDelete256MiB/ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SecureDelete256MiB_shred)->Name("SecureDelete256MiB/shred")->Unit(benchmark::kMillisecond)->Iterations(3);
