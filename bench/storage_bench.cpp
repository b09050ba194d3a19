// Saving and opening a full-size tablet drawing (two 1536 x 2048 layers with strokes and their
// point indexes, plus the paper), against libpng encoding and decoding the same pixels.
//
// Besides the Google Benchmark runs, prints
//   ratio drawing_save: X.XX (ours / libpng encode)
//   ratio drawing_load: X.XX (ours / libpng decode)
// where ours is the whole save as the app does it (snapshot, archive, PNG of each image, atomic
// write with fsync) or the whole open (read, unarchive, PNG decode, the drawing's set-up), and
// libpng encodes (level 1, no filters, as our saves do) or decodes the three images in memory.

#include "engine/model/Drawing.h"
#include "engine/model/DrawingArchive.h"
#include "engine/model/SketchPoint.h"
#include "engine/services/DeviceProfile.h"
#include "engine/storage/IOManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/PixelFormat.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qvx;

constexpr const char* kUuid = "5A0C3E1B-7D24-4F6A-8B9C-0D1E2F3A4B5C";

// Pencil-like strokes over both layers: a few hundred soft, partly transparent polylines, and
// the points of each in its layer's index.
std::unique_ptr<Drawing> drawnDrawing() {
    auto drawing = std::make_unique<Drawing>(kUuid);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    LayerManager& layers = *drawing->layer_manager();
    for (std::size_t n = 0; n < 2; ++n) {
        BitmapContext& bitmap = *layers.Layers[n]->context();
        SpatialHash& hash = *layers.Layers[n]->sketch_hash;
        const double w = bitmap.width(), h = bitmap.height();
        for (int s = 0; s < 300; ++s) {
            bitmap.setStrokeColor(0.15, 0.15, 0.15, 0.3 + 0.5 * unit(random));
            bitmap.setLineWidth(1.5 + 6 * unit(random));
            bitmap.setLineCap(LineCap::Round);
            bitmap.beginPath();
            double x = w * unit(random), y = h * unit(random);
            bitmap.moveTo(x, y);
            for (int k = 0; k < 40; ++k) {
                x = std::clamp(x + 30 * (unit(random) - 0.5), 0.0, w - 1);
                y = std::clamp(y + 30 * (unit(random) - 0.5), 0.0, h - 1);
                bitmap.addLineTo(x, y);
                hash.addPoint(SketchPoint::newSketchPointWithCGPoint({x / 2, y / 2}));
            }
            bitmap.strokePath();
        }
    }
    return drawing;
}

// The straight-alpha RGBA rows libpng takes, made once from an image (our save converts from
// premultiplied pixels as part of its own work).
struct StraightImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

StraightImage straightOf(const Image& image) {
    StraightImage s{image.width(), image.height(), {}};
    s.rgba.resize(std::size_t(s.width) * s.height * 4);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const PixelWord p = image.row(y)[x];
            std::uint8_t* o = &s.rgba[(std::size_t(y) * s.width + x) * 4];
            const std::uint8_t a = alphaOf(p);
            o[0] = unpremultiplyChannel(redOf(p), a);
            o[1] = unpremultiplyChannel(greenOf(p), a);
            o[2] = unpremultiplyChannel(blueOf(p), a);
            o[3] = a;
        }
    return s;
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}

std::vector<std::uint8_t> libpngEncode(const StraightImage& s) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(std::size_t(s.height));
    for (int y = 0; y < s.height; ++y) rows[std::size_t(y)] = const_cast<png_bytep>(&s.rgba[std::size_t(y) * s.width * 4]);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct ReadCursor {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};
void readBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* c = static_cast<ReadCursor*>(png_get_io_ptr(png));
    if (c->at + length > c->bytes->size()) png_error(png, "short");
    std::memcpy(data, c->bytes->data() + c->at, length);
    c->at += length;
}

std::size_t libpngDecode(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& pixels) {
    ReadCursor cursor{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, &cursor, readBytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels.resize(std::size_t(w) * h * 4);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &pixels[std::size_t(y) * w * 4];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels.size();
}

// Best of several timed runs, in seconds.
template <class F>
double bestOf(int runs, F&& f) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// One drawing and its images, made once for every benchmark.
struct World {
    std::unique_ptr<Drawing> drawing;
    std::vector<StraightImage> images;        // both layers and the paper
    std::vector<std::vector<std::uint8_t>> pngs;
    std::size_t fileBytes = 0;

    static World& get() {
        static World w = [] {
            World world;
            world.drawing = drawnDrawing();
            for (const LayerRef& l : world.drawing->layer_manager()->Layers)
                world.images.push_back(straightOf(*l->context()->makeImage()));
            world.images.push_back(straightOf(*world.drawing->backgroundImage()));
            for (const StraightImage& s : world.images) world.pngs.push_back(libpngEncode(s));
            world.drawing->Save();
            world.fileBytes = files::readFile(*IOManager::dataPathForUUID(kUuid)).value_or(Data{}).size();
            return world;
        }();
        return w;
    }
};

void BM_DrawingSave(benchmark::State& state) {
    World& w = World::get();
    for (auto _ : state) {
        if (!w.drawing->Save()) state.SkipWithError("the save failed");
    }
    state.counters["file_MB"] = double(w.fileBytes) / 1e6;
}
BENCHMARK(BM_DrawingSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawingArchiveInMemory(benchmark::State& state) {
    World& w = World::get();
    for (auto _ : state) benchmark::DoNotOptimize(DrawingArchive::archiveDrawing(*w.drawing, false));
}
BENCHMARK(BM_DrawingArchiveInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibpngEncode(benchmark::State& state) {
    World& w = World::get();
    for (auto _ : state)
        for (const StraightImage& s : w.images) benchmark::DoNotOptimize(libpngEncode(s));
}
BENCHMARK(BM_LibpngEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawingLoad(benchmark::State& state) {
    World::get();
    for (auto _ : state) {
        std::unique_ptr<Drawing> back = Drawing::loadDrawing(kUuid);
        if (!back) state.SkipWithError("the drawing could not be read");
        benchmark::DoNotOptimize(back.get());
    }
}
BENCHMARK(BM_DrawingLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibpngDecode(benchmark::State& state) {
    World& w = World::get();
    std::vector<std::uint8_t> pixels;
    for (auto _ : state)
        for (const auto& png : w.pngs) benchmark::DoNotOptimize(libpngDecode(png, pixels));
}
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Everything is written under a folder of its own, never the user's Documents.
    if (!std::getenv("QUORVIX_HOME")) {
        char dir[] = "/tmp/quorvix-bench-XXXXXX";
        if (::mkdtemp(dir)) ::setenv("QUORVIX_HOME", dir, 1);
    }
    setCurrentDeviceProfile(DeviceProfile::tablet());
    registerDrawingArchiveClasses();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The ratios from timings of their own (best of a few runs of each side), so they are there
    // whatever the filter ran.
    World& w = World::get();
    std::vector<std::uint8_t> pixels;
    const double save = bestOf(3, [&] { w.drawing->Save(); });
    const double archiveOnly = bestOf(3, [&] { benchmark::DoNotOptimize(DrawingArchive::archiveDrawing(*w.drawing, false)); });
    const double encode = bestOf(3, [&] {
        for (const StraightImage& s : w.images) benchmark::DoNotOptimize(libpngEncode(s));
    });
    const double load = bestOf(3, [&] { benchmark::DoNotOptimize(Drawing::loadDrawing(kUuid)); });
    const double decode = bestOf(3, [&] {
        for (const auto& png : w.pngs) benchmark::DoNotOptimize(libpngDecode(png, pixels));
    });
    auto ratio = [](const char* name, double ours, double peer, const char* what) {
        std::printf("ratio %s: %.2f (ours / %s)  [%.1f ms vs %.1f ms]\n", name, ours / peer, what, ours * 1e3, peer * 1e3);
    };
    ratio("drawing_save", save, encode, "libpng encode");
    ratio("drawing_archive_in_memory", archiveOnly, encode, "libpng encode");
    ratio("drawing_load", load, decode, "libpng decode");
    std::printf("drawing file: %.2f MB\n", double(w.fileBytes) / 1e6);
    return 0;
}
