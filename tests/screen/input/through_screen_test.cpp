// Stroke files replayed as touches through the screen's input path (quorvix-replay
// --through-screen): marks along the recorded paths, and the same marks as the engine-level
// replay of the samples the recogniser hands on.

#include "platform/foundation/Files.h"
#include "platform/graphics/Png.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qvx::test {
namespace {

namespace fs = std::filesystem;

struct Pt {
    double x, y;
};

std::string sampleJson(double t, Pt p, const char* type) {
    std::ostringstream s;
    s << "{\"t\": " << t << ", \"x\": " << p.x << ", \"y\": " << p.y << ", \"force\": 0.5, \"radius\": 20"
      << ", \"type\": \"" << type << "\"}";
    return s.str();
}

// One stroke action of the given samples (indices into `path`), sample i at t0 + i / 120 s,
// or at the time `at` gives for its index.
std::string strokeJson(const std::vector<Pt>& path, const std::vector<std::size_t>& which, const char* type,
                       double t0, std::function<double(std::size_t)> at = {}) {
    std::string s = "{\"stroke\": {\"tool\": \"hard_pencil\", \"samples\": [";
    for (std::size_t k = 0; k < which.size(); ++k) {
        if (k) s += ", ";
        const double t = at ? at(which[k]) : t0 + double(which[k]) / 120.0;
        s += sampleJson(t, path[which[k]], type);
    }
    return s + "]}}";
}

class ThroughScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = fs::path(QVX_BINARY_DIR) / "quorvix-replay";
        if (!fs::exists(tool_)) GTEST_SKIP() << "quorvix-replay is not built in " << QVX_BINARY_DIR;
        for (int i = 0; i < 60; ++i) finger_.push_back({100.0 + 4 * i, 200.0 + 2 * i});
        for (int i = 0; i < 60; ++i) stylus_.push_back({100.0 + 4 * i, 500.0});
    }

    // Writes the file, runs the replay (with the extra arguments), answers the picture (null on failure).
    ImageRef replay(const std::string& name, const std::string& json, bool throughScreen, const std::string& extra = "") {
        const fs::path in = fs::path(home_.path()) / (name + ".json");
        const fs::path out = fs::path(home_.path()) / (name + (throughScreen ? "-screen" : "-engine") + ".png");
        std::ofstream(in) << json;
        // Each run in a home of its own, so nothing one run stores reaches the next.
        const fs::path runHome = fs::path(home_.path()) / (name + (throughScreen ? "-screen-home" : "-engine-home"));
        fs::create_directories(runHome);
        std::string cmd = "QUORVIX_HOME=\"" + runHome.string() + "\" \"" + tool_.string() + "\" \"" + in.string() +
                          "\" --out \"" + out.string() + "\"";
        if (throughScreen) cmd += " --through-screen";
        cmd += extra + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return nullptr;
        std::optional<Data> bytes = files::readFile(out);
        if (!bytes) return nullptr;
        return decodePng(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    }
    static std::string file(const std::vector<std::string>& actions) {
        std::string s = "{\"device\": \"tablet\", \"actions\": [";
        for (std::size_t i = 0; i < actions.size(); ++i) s += (i ? ", " : "") + actions[i];
        return s + "]}";
    }
    static std::vector<std::size_t> all(std::size_t n) {
        std::vector<std::size_t> v;
        for (std::size_t i = 0; i < n; ++i) v.push_back(i);
        return v;
    }
    // Darker than the paper somewhere within 3 points of p (the picture is at scale 2).
    static bool markedNear(const Image& img, Pt p) {
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const int x = int(std::lround(p.x * 2)) + dx, y = int(std::lround(p.y * 2)) + dy;
                if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) continue;
                const std::uint32_t px = img.pixel(x, y);
                const int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
                if (r + g + b < 3 * 235) return true;
            }
        return false;
    }

    // The box of the pixels darker than the paper (null when there are none).
    static Rect markedBox(const Image& img) {
        int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const std::uint32_t px = img.pixel(x, y);
                if (int((px >> 16) & 0xff) + int((px >> 8) & 0xff) + int(px & 0xff) >= 3 * 235) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        if (x1 < 0) return Rect::null();
        return makeRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }

    TempHome home_;
    fs::path tool_;
    std::vector<Pt> finger_, stylus_;
};

TEST_F(ThroughScreenTest, FingerAndStylusStrokesLeaveMarksAlongTheirPaths) {
    ImageRef img = replay("both", file({strokeJson(finger_, all(60), "finger", 0), strokeJson(stylus_, all(60), "stylus", 2)}),
                          true);
    ASSERT_TRUE(img);
    for (std::size_t i = 5; i < 55; i += 10) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(markedNear(*img, finger_[i]));
        EXPECT_TRUE(markedNear(*img, stylus_[i]));
    }
    EXPECT_FALSE(markedNear(*img, {600, 900}));  // nowhere near either path
}

TEST_F(ThroughScreenTest, SameAsTheEngineReplayOfTheSamplesTheRecognizerHandsOn) {
    // The touch-down sample never joins a stroke; a finger's third move only completes its
    // count, and the two samples buffered before it reach the tool together, when it comes. The
    // engine-level replay of what is left, at the times the tool gets it, must give the same
    // picture, pixel for pixel: both replays put their display frames on the same instants of
    // the samples' clock (the pencil's line width follows the frame times), whichever sample
    // comes first and wherever the samples fall between frames.
    std::vector<std::size_t> fingerSent{1, 2};
    for (std::size_t i = 4; i < 60; ++i) fingerSent.push_back(i);
    std::vector<std::size_t> stylusSent;
    for (std::size_t i = 1; i < 60; ++i) stylusSent.push_back(i);

    struct Case {
        const char* name;
        const char* type;
        double t0, dt;  // sample i at t0 + i * dt
        int rate;
    } cases[] = {
        {"finger-120Hz-samples", "finger", 0.0, 1.0 / 120, 60},
        {"stylus-120Hz-samples", "stylus", 0.0, 1.0 / 120, 60},
        {"finger-240Hz-samples-off-the-frames", "finger", 0.3 + 1.0 / 300, 1.0 / 240, 60},
        {"stylus-240Hz-samples-off-the-frames", "stylus", 0.3 + 1.0 / 300, 1.0 / 240, 60},
        {"finger-uneven-at-120Hz-frames", "finger", 1.2345, 0.007, 120},
        {"stylus-uneven-at-120Hz-frames", "stylus", 1.2345, 0.007, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool finger = std::string(c.type) == "finger";
        const std::vector<Pt>& path = finger ? finger_ : stylus_;
        auto T = [&](std::size_t i) { return c.t0 + double(i) * c.dt; };
        // A buffered finger sample reaches the tool when the third move does.
        auto handedOnAt = [&](std::size_t i) { return finger ? T(std::max<std::size_t>(i, 3)) : T(i); };
        const std::string rate = " --rate " + std::to_string(c.rate);
        ImageRef screen = replay(c.name, file({strokeJson(path, all(60), c.type, 0, T)}), true, rate);
        ImageRef engine =
            replay(c.name, file({strokeJson(path, finger ? fingerSent : stylusSent, c.type, 0, handedOnAt)}), false, rate);
        ASSERT_TRUE(screen && engine);
        ASSERT_EQ(screen->width(), engine->width());
        ASSERT_EQ(screen->height(), engine->height());
        ASSERT_FALSE(markedBox(*screen).isNull());
        int differing = 0;
        for (int y = 0; y < screen->height(); ++y)
            for (int x = 0; x < screen->width(); ++x)
                if (screen->pixel(x, y) != engine->pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
}  // namespace qvx::test
