// Pieces the frame benchmarks share: timing single display frames, their median and 99th
// percentile, the "ratio NAME: X.XX (ours / ...)" lines, a reporter that hands each run to the
// benchmark before printing it, and a home of the benchmark's own so that a run leaves the
// user's settings alone.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace qvx::bench {

using Clock = std::chrono::steady_clock;

// The frame of a 120 Hz display, for the tool benchmarks that time frames in milliseconds.
inline constexpr double kFrameBudgetMs = 1000.0 / 120.0;
// The same budget as the whole-app frame benchmarks have always set it: 8.3 ms flat.
inline constexpr double kFrameBudgetNs = 8.3e6;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double nsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Frame times in milliseconds; the 99th percentile is the nearest rank (ceil(0.99 n)).
struct FrameStats {
    std::vector<double> ms;
    double median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double p99() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, std::size_t(std::ceil(ms.size() * 0.99)) - 1)];
    }
};

// "ratio NAME: X.XX (ours / 8.3 ms budget)"
inline void printBudgetRatio(const std::string& name, double ratio) {
    std::printf("ratio %s: %.2f (ours / 8.3 ms budget)\n", name.c_str(), ratio);
}

// The median and 99th percentile lines of one tool's frames against kFrameBudgetMs.
inline void printFrameRatios(const std::string& name, FrameStats& stats) {
    printBudgetRatio(name + "_frame_median", stats.median() / kFrameBudgetMs);
    printBudgetRatio(name + "_frame_p99", stats.p99() / kFrameBudgetMs);
}

// "NAME frame: median M ms, p99 P ms over N frames", then the two ratio lines.
inline void printFrameSummary(const std::string& name, FrameStats& stats) {
    std::printf("%s frame: median %.3f ms, p99 %.3f ms over %zu frames\n", name.c_str(), stats.median(),
                stats.p99(), stats.ms.size());
    printFrameRatios(name, stats);
}

// Whole-app frames in nanoseconds: sorts them and sets the "median_us" and "p99_us" counters
// (the 99th percentile at index floor(0.99 n)). Answers the 99th percentile in nanoseconds,
// 0 when no frame was timed.
inline double reportFrameCountersUs(benchmark::State& state, std::vector<double>& framesNs) {
    std::sort(framesNs.begin(), framesNs.end());
    if (framesNs.empty()) return 0;
    const double median = framesNs[framesNs.size() / 2];
    const double p99 =
        framesNs[std::min(framesNs.size() - 1, std::size_t(double(framesNs.size()) * 0.99))];
    state.counters["median_us"] = median / 1e3;
    state.counters["p99_us"] = p99 / 1e3;
    return p99;
}

// A console reporter that shows `onRun` every single run (or the median, when repetitions are
// asked for) before printing the runs as usual.
class RunSpy : public benchmark::ConsoleReporter {
public:
    explicit RunSpy(std::function<void(const Run&)> onRun) : onRun_(std::move(onRun)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            onRun_(run);
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::function<void(const Run&)> onRun_;
};

// QUORVIX_HOME in the fixed folder `name` under the temporary directory (kept between runs).
inline void useTempHome(const char* name) {
    const auto home = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(home);
    ::setenv("QUORVIX_HOME", home.c_str(), 1);
}

inline constexpr const char* kScratchHomePrefix = "/tmp/quorvix-bench-";

// QUORVIX_HOME in a new folder /tmp/quorvix-bench-XXXXXX, for removeScratchHome() to take away.
inline void useScratchHome() {
    char pattern[] = "/tmp/quorvix-bench-XXXXXX";
    if (::mkdtemp(pattern)) ::setenv("QUORVIX_HOME", pattern, 1);
}

// Removes the home useScratchHome() made; any other home is left alone.
inline void removeScratchHome() {
    if (const char* home = std::getenv("QUORVIX_HOME"); home && std::string(home).rfind(kScratchHomePrefix, 0) == 0) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
}

}  // namespace qvx::bench
