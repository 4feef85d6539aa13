// The benchmark program's entry: Google Benchmark's console output, then the throughput ratios of the
// registered pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ratio.hpp"

namespace qx::bench {
namespace {

// Collects byte rates while the benchmarks report and prints the ratio of each registered pair
// once they have all run. The pair list is a static local, so a RatioRegistration constructed
// before main, in whatever order, finds it already built.
std::vector<std::pair<std::string, std::string>>& pairs() {
    static std::vector<std::pair<std::string, std::string>> p;
    return p;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With repetitions, compare the means; a single run is its own mean.
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type == Run::RT_Aggregate && !mean) continue;
            // Only benchmarks that set their bytes processed have this counter; the others cannot
            // take part in a ratio.
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            // Repetitions share one run name and overwrite each other until their mean arrives;
            // from then on means_ keeps a single run from replacing it.
            if (mean || !means_.contains(name)) rates_[name] = it->second.value;
            if (mean) means_.insert(name);
        }
    }
    void print_ratios() const {
        for (const auto& [ours, reference] : pairs()) {
            const auto a = find(ours), b = find(reference);
            if (a > 0 && b > 0) std::printf("ratio %s / %s = %.3f\n", ours.c_str(), reference.c_str(), a / b);
        }
    }

private:
    // An exact name wins, otherwise the first in map order that continues with a slash: BM_X takes
    // BM_X/4096 before BM_X/64, and never BM_XY/64. Zero stands for not found, and print_ratios
    // leaves such a pair out, which also avoids dividing by zero.
    double find(const std::string& name) const {
        auto it = rates_.find(name);
        if (it != rates_.end()) return it->second;
        for (const auto& [full, rate] : rates_)  // arguments may follow the name: "BM_X/4096"
            if (full.rfind(name + "/", 0) == 0) return rate;
        return 0;
    }
    std::map<std::string, double> rates_;
    std::set<std::string> means_;
};

}  // namespace

RatioRegistration::RatioRegistration(const char* ours, const char* reference) {
    pairs().emplace_back(ours, reference);
}

}  // namespace qx::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qx::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
