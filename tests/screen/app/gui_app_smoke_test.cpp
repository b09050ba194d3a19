// The real app under a (virtual) X server, as a person meets it: a first start shows the intro,
// its button leads to the drawing screen, a long mouse stroke leaves graphite on the page,
// quitting saves the drawing, and a second start goes straight to the same drawing.
// Needs a display, xdotool and ImageMagick's import: scripts/test runs it under xvfb-run.

#include "platform/graphics/PixelFormat.h"
#include "support/GuiSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace qvx::test::gui;

const fs::path kApp = fs::path(QVX_BINARY_DIR) / "quorvix";
constexpr double kScreenW = 768, kScreenH = 1024;  // the tablet, in points
constexpr int kIntroGrey[3] = {41, 41, 43};         // the intro's background

// One running app with its stderr in a file.
class App {
public:
    App(const fs::path& home, const fs::path& log) : log_(log) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("QUORVIX_HOME", home.c_str(), 1);
            setGtkChildEnvironment();
            if (!freopen(log.c_str(), "w", stderr)) _exit(126);
            execl(kApp.c_str(), kApp.c_str(), "--device", "tablet", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~App() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for "first frame" and the window; answers the window id ("" on failure).
    std::string waitForWindow() {
        if (!waitForLog(log_, "first frame")) return {};
        return findWindow("^Quorvix$");
    }
    // Ends the process; answers whether it exited by itself with status 0.
    bool waitForExit() {
        int status = 0;
        for (int i = 0; i < 150; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool valid() const { return pid_ > 0; }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Where the virtual screen lies in the window: found from the intro's background.
struct Placement {
    double x0 = 0, y0 = 0, k = 0;  // window pixels = origin + points * k
    std::pair<int, int> at(double px, double py) const { return {int(x0 + px * k), int(y0 + py * k)}; }
};

std::optional<Placement> findIntro(const qvx::Image& img) {
    Box box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const auto p = img.pixel(x, y);
            if (std::abs(qvx::redOf(p) - kIntroGrey[0]) <= 3 && std::abs(qvx::greenOf(p) - kIntroGrey[1]) <= 3 &&
                std::abs(qvx::blueOf(p) - kIntroGrey[2]) <= 3)
                box.add(x, y);
        }
    if (box.count < 10000) return std::nullopt;
    return Placement{double(box.x0), double(box.y0), box.w() / kScreenW};
}

// Pixels of the page region that graphite darkened.
long darkPixels(const qvx::Image& img, const Placement& at, double px0, double py0, double px1, double py1) {
    long n = 0;
    const auto [x0, y0] = at.at(px0, py0);
    const auto [x1, y1] = at.at(px1, py1);
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
            const auto p = img.pixel(x, y);
            if (qvx::redOf(p) + qvx::greenOf(p) + qvx::blueOf(p) < 3 * 170) ++n;
        }
    return n;
}

void xdo(const std::string& id, const std::string& args) { run("xdotool " + args + " >/dev/null 2>&1"); (void)id; }

TEST(AppGui, IntroThenDrawingThenSavedAndReopened) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!fs::exists(kApp)) GTEST_SKIP() << "build the quorvix target first";
    if (!have("xdotool") || !have("import")) GTEST_SKIP() << "xdotool and ImageMagick are needed";
    const fs::path dir = fs::temp_directory_path() / ("quorvix-app-gui-" + std::to_string(getpid()));
    const fs::path home = dir / "home";
    fs::create_directories(home);

    Placement place;
    long drawn = 0;
    {
        App app(home, dir / "run1.txt");
        ASSERT_TRUE(app.valid());
        const std::string id = app.waitForWindow();
        ASSERT_FALSE(id.empty()) << readAll(dir / "run1.txt");
        std::this_thread::sleep_for(500ms);
        auto intro = screenshot(id, dir / "intro.png");
        ASSERT_TRUE(intro);
        auto found = findIntro(*intro);
        ASSERT_TRUE(found) << "the intro is not on screen";
        place = *found;

        // The button fades in after 3 s; a person waits for it and taps it.
        std::this_thread::sleep_for(4500ms);
        const auto [bx, by] = place.at(384, 912);
        xdo(id, "mousemove --window " + id + " " + std::to_string(bx) + " " + std::to_string(by) +
                    " mousedown 1 sleep 0.1 mouseup 1");
        std::this_thread::sleep_for(2500ms);  // the drawing screen fades in
        auto before = screenshot(id, dir / "before.png");
        ASSERT_TRUE(before);
        EXPECT_FALSE(findIntro(*before)) << "the intro is still shown after its button";
        const long dark0 = darkPixels(*before, place, 100, 200, 660, 700);

        // A long stroke: many small moves with the button held.
        std::string stroke;
        const auto [sx, sy] = place.at(150, 300);
        stroke += "mousemove --window " + id + " " + std::to_string(sx) + " " + std::to_string(sy) + " mousedown 1 ";
        for (int i = 1; i <= 80; ++i) {
            const auto [x, y] = place.at(150 + i * 6.0, 300 + i * 4.0);
            stroke += "mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.01 ";
        }
        stroke += "mouseup 1";
        xdo(id, stroke);
        std::this_thread::sleep_for(1000ms);
        auto after = screenshot(id, dir / "after.png");
        ASSERT_TRUE(after);
        drawn = darkPixels(*after, place, 100, 200, 660, 700) - dark0;
        EXPECT_GT(drawn, 300) << "no graphite where the stroke went";

        xdo(id, "key --window " + id + " ctrl+q");
        EXPECT_TRUE(app.waitForExit()) << readAll(dir / "run1.txt");
    }
    bool library = false, data = false, thumb = false;
    for (const auto& e : fs::directory_iterator(home / "Documents")) {
        const std::string n = e.path().filename().string();
        library |= n == "drawing_manager";
        data |= n.rfind("screen_data_", 0) == 0;
        thumb |= n.rfind("thumb_image_", 0) == 0;
    }
    EXPECT_TRUE(library && data && thumb) << "the quit did not save the drawing";

    {
        App app(home, dir / "run2.txt");
        const std::string id = app.waitForWindow();
        ASSERT_FALSE(id.empty()) << readAll(dir / "run2.txt");
        std::this_thread::sleep_for(2000ms);
        auto again = screenshot(id, dir / "again.png");
        ASSERT_TRUE(again);
        EXPECT_FALSE(findIntro(*again)) << "a second start showed the intro";
        const long kept = darkPixels(*again, place, 100, 200, 660, 700) - darkPixels(*again, place, 0, 0, 0, 0);
        EXPECT_GT(kept, drawn / 2) << "the drawing did not come back";
        xdo(id, "key --window " + id + " ctrl+q");
        EXPECT_TRUE(app.waitForExit()) << readAll(dir / "run2.txt");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
