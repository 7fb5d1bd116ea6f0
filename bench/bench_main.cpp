// Benchmark entry point. Every benchmark runs once per round, all of them in turn, for
// one uncounted round and then `--rounds=N` counted ones (default: the program's own,
// WARDEN_BENCH_ROUNDS; with one round, no uncounted one), so the sides of a group
// ("<Group>/ours" and "<Group>/<other>") alternate on a shared machine instead of one
// running its repetitions while the load is low and the other while it is high. At the
// end, per group: each side's median time per iteration with its spread, and each other
// side's ratio to ours taken round by round (time of other / time of ours; above 1.0
// ours is faster) as a median with its spread, with the machine's load before and after
// the rounds and the highest seen. The usual benchmark options
// (--benchmark_filter=...) select what runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "paired_runs.h"

#ifndef WARDEN_BENCH_ROUNDS
#define WARDEN_BENCH_ROUNDS 7
#endif

namespace {

// Collects each benchmark's time per iteration (ms) and throughput, round by
// round; reports a one-line summary per round.
class RoundReporter : public benchmark::BenchmarkReporter {
public:
    struct Figures {
        std::vector<double> times;  // ms per iteration, one per counted round
        std::vector<double> rates;  // MB/s as the benchmark counts them, when it does
        std::vector<double> cpu;    // processor ms per iteration
        bool failed = false;
        std::string label;
    };

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            order_.insert({r.benchmark_name(), order_.size()});
            Figures& f = figures_[r.benchmark_name()];
            if (r.error_occurred) {
                if (!f.failed) std::printf("  %s: %s\n", r.benchmark_name().c_str(), r.error_message.c_str());
                f.failed = true;
                continue;
            }
            const double seconds = r.GetAdjustedRealTime() / multiplier(r.time_unit);
            if (!counted_) continue;
            f.times.push_back(seconds * 1e3);
            f.cpu.push_back(r.GetAdjustedCPUTime() / multiplier(r.time_unit) * 1e3);
            const auto rate = r.counters.find("bytes_per_second");
            if (rate != r.counters.end()) f.rates.push_back(rate->second.value / 1e6);
            if (!r.report_label.empty()) f.label = r.report_label;
        }
    }
    void setCounted(bool counted) { counted_ = counted; }
    const std::map<std::string, Figures>& figures() const { return figures_; }
    // Benchmark names in the order they first ran.
    std::vector<std::string> ordered() const {
        std::vector<std::pair<size_t, std::string>> v;
        for (const auto& [name, index] : order_) v.push_back({index, name});
        std::sort(v.begin(), v.end());
        std::vector<std::string> names;
        for (auto& p : v) names.push_back(p.second);
        return names;
    }

private:
    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e9;
            case benchmark::kMicrosecond: return 1e6;
            case benchmark::kMillisecond: return 1e3;
            default: return 1;
        }
    }
    bool counted_ = false;
    std::map<std::string, Figures> figures_;
    std::map<std::string, size_t> order_;
};

double oneMinuteLoad() {
    std::ifstream f("/proc/loadavg");
    double one = 0;
    f >> one;
    return one;
}

// Splits "<Group>/<side>"; a name without a side (a benchmark that prints its own
// comparison) has an empty side.
std::pair<std::string, std::string> groupAndSide(const std::string& name) {
    const auto slash = name.find('/');
    if (slash == std::string::npos) return {name, ""};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = WARDEN_BENCH_ROUNDS;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    std::printf("%d round(s)%s, every benchmark once per round, in turn\n", rounds,
                rounds > 1 ? " after one uncounted" : "");
    std::printf("load before: %s\n", paired_runs::loadAverage().c_str());
    std::fflush(stdout);
    RoundReporter reporter;
    double highest = oneMinuteLoad();
    for (int round = rounds > 1 ? 0 : 1; round <= rounds; ++round) {
        reporter.setCounted(round > 0);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        highest = std::max(highest, oneMinuteLoad());
        std::printf("round %d%s done, load %s\n", round, round == 0 ? " (uncounted)" : "",
                    paired_runs::loadAverage().c_str());
        std::fflush(stdout);
    }
    std::printf("load after:  %s; highest one-minute load at a round's end: %.2f\n\n",
                paired_runs::loadAverage().c_str(), highest);

    // Groups in the order they ran; within a group, its sides in that order.
    std::vector<std::string> groups;
    std::map<std::string, std::vector<std::string>> sides;
    bool ok = true;
    for (const auto& name : reporter.ordered()) {
        const auto [group, side] = groupAndSide(name);
        ok = ok && !reporter.figures().at(name).failed;
        if (side.empty()) continue;
        if (!sides.count(group)) groups.push_back(group);
        sides[group].push_back(name);
    }
    for (const auto& group : groups) {
        std::vector<std::string> names;
        std::vector<std::vector<double>> times;
        paired_runs::SideNotes notes;
        std::string labels;
        for (const auto& name : sides[group]) {
            const auto& f = reporter.figures().at(name);
            if (f.failed || f.times.empty()) continue;
            names.push_back(groupAndSide(name).second);
            times.push_back(f.times);
            notes.rates.push_back(f.rates.size() == f.times.size() ? paired_runs::spreadOf(f.rates).median : 0.0);
            notes.cpu.push_back(paired_runs::spreadOf(f.cpu).median);
            if (!f.label.empty()) labels += " " + names.back() + ": " + f.label + ";";
        }
        std::printf("%s%s%s\n", group.c_str(), labels.empty() ? "" : "  (", labels.empty() ? "" : (labels + ")").c_str());
        if (!std::all_of(notes.rates.begin(), notes.rates.end(), [](double r) { return r > 0; })) notes.rates.clear();
        paired_runs::printFigures(names, times, 0, notes);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
