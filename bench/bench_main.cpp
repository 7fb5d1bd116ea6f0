// Benchmark entry point: runs the benchmarks as usual, then prints for every group
// "<Group>/ours" against each "<Group>/<other>" how many times faster ours is
// (throughput ratio; above 1.0 means ours is faster). With --benchmark_repetitions the
// medians are compared (run with --benchmark_enable_random_interleaving=true on a shared
// machine, so that the sides' repetitions alternate).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            // With repetitions the median stands for the benchmark; otherwise its one run.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = r.run_name.function_name;
            const auto slash = name.find('/');
            if (slash == std::string::npos) continue;
            auto& slot = groups_[name.substr(0, slash)][name.substr(slash + 1)];
            if (median || slot == 0) slot = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (time of other / time of ours; above 1.0: ours is faster)\n");
        for (const auto& [group, entries] : groups_) {
            auto ours = entries.find("ours");
            if (ours == entries.end()) continue;
            for (const auto& [who, t] : entries) {
                if (who == "ours") continue;
                std::printf("  %-40s ours vs %-20s %6.2f\n", group.c_str(), who.c_str(),
                            t / ours->second);
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> groups_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
