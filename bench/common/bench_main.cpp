// Shared main of every benchmark program: runs the cases as usual, then prints, for each
// goal that has both a "<Goal>/ours" and a "<Goal>/baseline" case, the ratio of their real
// times per iteration. Ratios are what we compare; absolute times here are noisy. With
// --benchmark_repetitions the ratio is of the two sides' median repetitions, so one slow run on
// a shared machine does not decide it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Per-iteration real times of each repetition of one side.
struct GoalTimes {
    std::vector<double> ours;
    std::vector<double> baseline;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            for (const char* side : {"/ours", "/baseline"}) {
                const auto at = name.find(side);
                if (at == std::string::npos) continue;
                const std::string tail = name.substr(at + std::string(side).size());
                if (!tail.empty() && tail[0] != '/') continue;
                const double per_iter = run.real_accumulated_time / static_cast<double>(run.iterations);
                GoalTimes& g = goals_[name.substr(0, at) + tail];
                (std::string(side) == "/ours" ? g.ours : g.baseline).push_back(per_iter);
            }
        }
    }

    void PrintRatios() const {
        for (const auto& [goal, t] : goals_) {
            if (t.ours.empty() || t.baseline.empty()) continue;
            const double ours = Median(t.ours), baseline = Median(t.baseline);
            if (baseline <= 0) continue;
            std::printf("RATIO %-40s %8.3f  (ours %.3g s, baseline %.3g s)\n", goal.c_str(), ours / baseline, ours,
                        baseline);
        }
    }

private:
    std::map<std::string, GoalTimes> goals_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
