// Costs on the hot paths of the foundation runtime: settings reads (some run once per input
// sample), notification posts and main-loop posts.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <variant>

namespace {

// Two of the four benchmarks here form a pair: a settings read and a lookup in a bare map holding
// the same 61 keys, so their times can be divided. The other two time a notification post and a
// loop post on objects of their own. The reporter in main stores times by benchmark name as runs
// are reported, and the ratio is computed from that map once all runs are over.
std::filesystem::path benchFile() {
    return std::filesystem::temp_directory_path() / "quorvix-bench-defaults.plist";
}

qvx::UserDefaults& store() {
    static qvx::UserDefaults defaults(benchFile());  // no file monitor, never synchronised
    // A static initialised by a lambda called on the spot, so the keys are written once however
    // often the library re-enters the benchmark.
    static bool filled = [] {
        for (int i = 0; i < 60; ++i) defaults.setBool("SETTING_" + std::to_string(i), i % 2 == 0);
        defaults.setBool("INTERSTROKE_SHADING", true);
        return true;
    }();
    (void)filled;
    return defaults;
}

void BM_DefaultsBoolRead(benchmark::State& state) {
    auto& d = store();
    for (auto _ : state) benchmark::DoNotOptimize(d.boolForKey("INTERSTROKE_SHADING"));
}
BENCHMARK(BM_DefaultsBoolRead);

// The floor: the same lookup in a bare map with no lock and no loose typing.
void BM_PlainMapRead(benchmark::State& state) {
    // The transparent std::less<> lets find take a string_view without building a std::string for
    // each lookup.
    std::map<std::string, std::variant<bool, long>, std::less<>> m;
    for (int i = 0; i < 60; ++i) m.emplace("SETTING_" + std::to_string(i), i % 2 == 0);
    m.emplace("INTERSTROKE_SHADING", true);
    for (auto _ : state) {
        auto it = m.find(std::string_view("INTERSTROKE_SHADING"));
        benchmark::DoNotOptimize(std::get<bool>(it->second));
    }
}
BENCHMARK(BM_PlainMapRead);

void BM_NotificationPostToFiveObservers(benchmark::State& state) {
    qvx::NotificationCenter center;
    int calls = 0;
    std::vector<qvx::ObserverToken> tokens;
    // Locals die in reverse order, so the tokens go before the counter the callbacks refer to, and
    // before the center.
    for (int i = 0; i < 5; ++i) tokens.push_back(center.addObserver("N", [&](const qvx::Notification&) { ++calls; }));
    const std::string name = "N";
    for (auto _ : state) center.post(name);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_NotificationPostToFiveObservers);

void BM_RunLoopPostAndRun(benchmark::State& state) {
    qvx::RunLoop loop;
    loop.useVirtualClock(0);
    int calls = 0;
    for (auto _ : state) {
        // One callback is queued and drained per iteration, so the time covers both halves.
        loop.post([&] { ++calls; });
        loop.runUntilIdle();
    }
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_RunLoopPostAndRun);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    struct Collect : benchmark::ConsoleReporter {
        std::map<std::string, double> ns;
        void ReportRuns(const std::vector<Run>& runs) override {
            // A repeated name overwrites the earlier time. No benchmark here sets a unit, so the
            // values are nanoseconds.
            for (const auto& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ours = reporter.ns.find("BM_DefaultsBoolRead");
    auto floor = reporter.ns.find("BM_PlainMapRead");
    // A name filter can leave out either run, and then no ratio is printed; 30 ns against 20 ns
    // would give 1.50.
    if (ours != reporter.ns.end() && floor != reporter.ns.end() && floor->second > 0)
        std::printf("ratio defaults_bool_read: %.2f (ours / bare std::map lookup)\n", ours->second / floor->second);
    return 0;
}
