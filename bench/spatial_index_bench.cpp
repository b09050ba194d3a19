// The point index against a linear scan of the same points: inserts and radius searches at
// 10,000 and 100,000 points, each timed per operation. Ends with one ratio line per
// comparison: "ratio NAME: X.XX (ours / linear scan)".

#include "engine/model/SketchPoint.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/GeometryHelpers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qvx;

const Size kScreen{768, 1024};
constexpr double kRadius = 20.0;  // a typical pencil search radius
constexpr int kQueries = 4096;

std::vector<SketchPointRef> makePoints(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(0, kScreen.width), y(0, kScreen.height);
    std::vector<SketchPointRef> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) points.push_back(SketchPoint::newSketchPointWithCGPoint({x(random), y(random)}));
    return points;
}

std::vector<Point> makeQueries() {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> x(0, kScreen.width), y(0, kScreen.height);
    std::vector<Point> q(kQueries);
    for (auto& p : q) p = {x(random), y(random)};
    return q;
}

struct Fixture {
    std::vector<SketchPointRef> points;
    std::unique_ptr<SpatialHash> index;
};

Fixture& fixture(std::size_t n) {
    static std::map<std::size_t, Fixture> fixtures;
    auto& f = fixtures[n];
    if (!f.index) {
        f.points = makePoints(n, 7);
        f.index = std::make_unique<SpatialHash>(kScreen);
        for (const auto& p : f.points) f.index->fastAddSketchPoint(p, nullptr);
    }
    return f;
}

// What the index's in-place search answers, found by looking at every point.
void linearSearch(const std::vector<SketchPointRef>& points, Point q, double r, std::vector<SketchPointRef>& out) {
    out.clear();
    const double r2 = r * r;
    for (const auto& p : points) {
        if (p->deleted || p->pointType == kSketchPointTypeEraser) continue;
        if (double(squaredDistance(p->CGPointValue, q)) < r2) out.push_back(p);
    }
}

void BM_IndexRadiusSearch(benchmark::State& state) {
    auto& f = fixture(std::size_t(state.range(0)));
    const auto queries = makeQueries();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        // Each query moves to another cell, so the cell-list cache does not help.
        auto result = f.index->findAllPointsInPlace(queries[i++ % kQueries], kRadius);
        found += result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["found/op"] = double(found) / double(state.iterations());
}

void BM_LinearRadiusSearch(benchmark::State& state) {
    auto& f = fixture(std::size_t(state.range(0)));
    const auto queries = makeQueries();
    std::vector<SketchPointRef> result;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        linearSearch(f.points, queries[i++ % kQueries], kRadius, result);
        found += result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["found/op"] = double(found) / double(state.iterations());
}

// Inserts: each batch fills a fresh store with n points; the time is reported per point.
void BM_IndexInsert(benchmark::State& state) {
    const auto points = makePoints(std::size_t(state.range(0)), 11);
    for (auto _ : state) {
        SpatialHash index(kScreen);
        for (const auto& p : points) index.fastAddSketchPoint(p, nullptr);
        benchmark::DoNotOptimize(&index);
        state.PauseTiming();
        index.clearAll();  // teardown outside the timing
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LinearInsert(benchmark::State& state) {
    const auto points = makePoints(std::size_t(state.range(0)), 11);
    for (auto _ : state) {
        std::vector<SketchPointRef> store;
        for (const auto& p : points) store.push_back(p);
        benchmark::DoNotOptimize(store.data());
        state.PauseTiming();
        store.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_IndexRadiusSearch)->Arg(10000)->Arg(100000);
BENCHMARK(BM_LinearRadiusSearch)->Arg(10000)->Arg(100000);
BENCHMARK(BM_IndexInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Keeps the time per operation of every run, for the ratio lines.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
            // Each pair compared is timed in the same unit and the same work per iteration.
            const double perOp = run.GetAdjustedRealTime();
            times[run.run_name.str()] = perOp;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* name, const std::string& ours, const std::string& reference) {
        const auto a = reporter.times.find(ours), b = reporter.times.find(reference);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
        std::printf("ratio %s: %.2f (ours / linear scan)\n", name, a->second / b->second);
    };
    ratio("spatial_radius_search_10k", "BM_IndexRadiusSearch/10000", "BM_LinearRadiusSearch/10000");
    ratio("spatial_radius_search_100k", "BM_IndexRadiusSearch/100000", "BM_LinearRadiusSearch/100000");
    ratio("spatial_insert_10k", "BM_IndexInsert/10000", "BM_LinearInsert/10000");
    ratio("spatial_insert_100k", "BM_IndexInsert/100000", "BM_LinearInsert/100000");
    benchmark::Shutdown();
    return 0;
}
