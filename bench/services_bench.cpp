// Per-sample costs of the shared services: the running average that smooths every touch
// sample, and the settings switches that tools read once per stroke point.

#include "engine/services/RunningAverage.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClassScreen.h"
#include "engine/services/UtilClassSettings.h"
#include "platform/foundation/UserDefaults.h"

#include "FrameTiming.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace qvx;

void BM_RunningAverageAdd(benchmark::State& state) {
    RunningAverage average(state.range(0));
    float v = 0;
    for (auto _ : state) {
        v += 0.37f;
        if (v > 100) v = 0;
        benchmark::DoNotOptimize(average.addValueWithValue_(v));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunningAverageAdd)->Arg(2)->Arg(20)->Arg(100);

// Settings reads come from memory; the accessor adds a presence and type check to the store's
// own read. The store read is the floor.
void prepareStore() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::useTempHome("quorvix-services-bench");
    UserDefaults::resetStandardForTesting();
    UserDefaults::standard().setBool(settings::kInterstrokeShading.key, true);
}

double gAccessorNs = 0;
double gStoreNs = 0;

void BM_SettingsSwitchRead(benchmark::State& state) {
    prepareStore();
    for (auto _ : state) benchmark::DoNotOptimize(UtilClassScreen::shadeBetweenStrokes());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsSwitchRead);

void BM_StoreBoolRead(benchmark::State& state) {
    prepareStore();
    auto& store = UserDefaults::standard();
    for (auto _ : state) benchmark::DoNotOptimize(store.boolForKey(settings::kInterstrokeShading.key));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreBoolRead);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The accessor's cost against the store's own read, measured in the same run.
    bench::RunSpy reporter([](const benchmark::BenchmarkReporter::Run& run) {
        const std::string name = run.run_name.function_name;
        const double ns = run.GetAdjustedRealTime();
        if (name == "BM_SettingsSwitchRead") gAccessorNs = ns;
        if (name == "BM_StoreBoolRead") gStoreNs = ns;
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gAccessorNs > 0 && gStoreNs > 0) {
        std::printf("ratio settings_switch_read: %.2f (ours / store bool read)\n", gAccessorNs / gStoreNs);
    }
    benchmark::Shutdown();
    return 0;
}
