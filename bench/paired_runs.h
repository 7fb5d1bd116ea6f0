// Whole-run comparisons that hold on a shared, noisy machine: the sides of a comparison
// run in turn (A B C A B C ...) after one round that is not counted, every side's figure
// is the median of its runs with the fastest and the slowest beside it, each peer's
// ratio to ours is taken round by round (the peer's time / ours: above 1.0 ours is
// faster) and its median printed, and the machine's load averages are printed before
// and after the rounds, so that a figure can be read against what else was running.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace paired_runs {

struct Side {
    std::string name;              // "ours" for our side, else the peer's name
    std::function<void()> before;  // untimed, before every run (may be empty)
    std::function<bool()> run;     // the timed work; false when it failed
    std::function<bool()> check;   // untimed, once after the last run (may be empty)
};

// The system's 1, 5 and 15 minute load averages and the number of runnable tasks.
inline std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen, tasks;
    f >> one >> five >> fifteen >> tasks;
    return one + " " + five + " " + fifteen + " (runnable/all " + tasks + ")";
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// What a side's line may carry besides its times: its throughput as the benchmark counts
// it (MB/s) and its processor time (ms, median), one entry per side (empty: not shown).
struct SideNotes {
    std::vector<double> rates;
    std::vector<double> cpu;
};

// Prints each side's median time with its spread and throughput (`bytes` per run, or the
// side's own figure in notes.rates; neither: none printed), then each peer's ratio to
// "ours" taken round by round: times[i][r] is side i's time in round r, in milliseconds.
inline void printFigures(const std::vector<std::string>& names, const std::vector<std::vector<double>>& times,
                         uint64_t bytes, const SideNotes& notes = {}) {
    size_t ours = names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        const Spread t = spreadOf(times[i]);
        std::printf("  %-14s median %9.2f ms  (min %9.2f, max %9.2f)", names[i].c_str(), t.median, t.min, t.max);
        if (i < notes.rates.size()) std::printf("  %7.0f MB/s", notes.rates[i]);
        else if (bytes > 0) std::printf("  %7.0f MB/s", t.median > 0 ? double(bytes) / 1e3 / t.median : 0.0);
        if (i < notes.cpu.size()) std::printf("  cpu %9.2f ms", notes.cpu[i]);
        std::printf("\n");
        if (names[i] == "ours") ours = i;
    }
    for (size_t i = 0; ours < names.size() && i < names.size(); ++i) {
        if (i == ours) continue;
        std::vector<double> ratios;
        for (size_t r = 0; r < times[i].size() && r < times[ours].size(); ++r)
            if (times[ours][r] > 0) ratios.push_back(times[i][r] / times[ours][r]);
        const Spread q = spreadOf(ratios);
        std::printf("  ratio %-14s %.2f  (min %.2f, max %.2f; %s / ours per round, above 1.0 ours is faster)\n",
                    names[i].c_str(), q.median, q.min, q.max, names[i].c_str());
    }
}

// Runs every side `rounds` times in turn (after one uncounted round) and prints the
// figures; `bytes` is the data of one run, for the throughput. Returns false when a run
// or a check failed (the figures are then printed with the failure).
inline bool compare(const std::string& group, uint64_t bytes, const std::vector<Side>& sides, int rounds) {
    std::printf("%s\n  load before: %s\n", group.c_str(), loadAverage().c_str());
    std::fflush(stdout);
    std::vector<std::vector<double>> times(sides.size());
    bool ok = true;
    for (int round = -1; round < rounds; ++round) {
        for (size_t i = 0; i < sides.size(); ++i) {
            if (sides[i].before) sides[i].before();
            const auto start = std::chrono::steady_clock::now();
            const bool ran = sides[i].run();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (!ran) {
                std::printf("  %s: run failed\n", sides[i].name.c_str());
                ok = false;
            }
            if (round >= 0) times[i].push_back(took.count());
        }
    }
    for (const auto& s : sides) {
        if (s.check && !s.check()) {
            std::printf("  %s: output differs from the other side\n", s.name.c_str());
            ok = false;
        }
    }
    std::printf("  load after:  %s\n", loadAverage().c_str());
    std::vector<std::string> names;
    for (const auto& s : sides) names.push_back(s.name);
    printFigures(names, times, bytes);
    std::printf("\n");
    std::fflush(stdout);
    return ok;
}

// Runs a program with arguments (no shell), as a peer's command side does; true when it
// exits with 0.
inline bool runProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace paired_runs
