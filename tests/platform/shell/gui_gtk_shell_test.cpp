// Smoke test of the GTK shell under a real (virtual) X server: the window opens, shows its first
// frame, the views' pixels are where the view tree puts them, and a quit lets the program save.
// Needs a display: scripts/test runs it under xvfb-run.

#include "platform/graphics/PixelFormat.h"
#include "support/GuiSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace qvx::test::gui;

TEST(GtkShellGui, WindowShowsTheViewTreeAndQuitsCleanly) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    const fs::path dir = fs::temp_directory_path() / ("quorvix-gui-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "stderr.txt", shot = dir / "shot.png", saved = dir / "saved.txt";

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setGtkChildEnvironment();
        if (!freopen(log.c_str(), "w", stderr)) _exit(126);
        execl(QVX_GTK_SHELL_DEMO, QVX_GTK_SHELL_DEMO, "--save", saved.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    // The program's own signal that the first frame is on screen.
    const bool first = waitForLog(log, "first frame");
    const std::string id = findWindow("Quorvix shell check");
    ASSERT_TRUE(first) << readAll(log);
    ASSERT_FALSE(id.empty()) << "the window did not appear";
    std::this_thread::sleep_for(300ms);

    std::string error;
    qvx::ImageRef img = screenshot(id, shot, &error);
    ASSERT_TRUE(img) << "screenshot: " << error;

    Box red, blue, white;
    for (int y = 0; y < img->height(); ++y)
        for (int x = 0; x < img->width(); ++x) {
            const auto p = img->pixel(x, y);
            const int r = qvx::redOf(p), g = qvx::greenOf(p), b = qvx::blueOf(p);
            if (r > 230 && g < 25 && b < 25) red.add(x, y);
            else if (b > 230 && r < 25 && g < 25) blue.add(x, y);
            else if (r > 245 && g > 245 && b > 245) white.add(x, y);
        }
    ASSERT_GT(red.count, 400) << "no red square on screen";
    ASSERT_GT(blue.count, 400) << "no blue square on screen";
    // Both squares are square and the same size, whatever the window's scale.
    EXPECT_NEAR(red.w() / red.h(), 1.0, 0.05);
    EXPECT_NEAR(blue.w() / red.w(), 1.0, 0.05);
    // In points: red centred at (200, 200), blue at (568, 824), each 200 wide.
    const double k = red.w() / 200.0;
    EXPECT_NEAR((blue.cx() - red.cx()) / k, 368, 8);
    EXPECT_NEAR((blue.cy() - red.cy()) / k, 624, 8);
    // The white screen spans the device's 768 x 1024 points around them.
    EXPECT_NEAR(white.w() / k, 768, 12);
    EXPECT_NEAR(white.h() / k, 1024, 16);
    EXPECT_NEAR((red.x0 - white.x0) / k, 100, 4);

    // Told to quit, it saves and leaves.
    kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 100 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(100ms);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not quit";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readAll(log);
    EXPECT_EQ(readAll(saved), "saved\n");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
