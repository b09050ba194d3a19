#pragma once
// Helpers for the tests that run a program under a (virtual) X server: shell commands and their
// output, a program's log, the environment a GTK child starts with, finding its window with
// xdotool, and screenshots of it (ImageMagick's import) decoded for pixel checks.
//
//   using namespace qvx::test::gui;
//   if (!have("xdotool")) GTEST_SKIP();
//   const std::string id = findWindow("^Quorvix$");
//   qvx::ImageRef shot = screenshot(id, dir / "shot.png");

#include "platform/graphics/Png.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qvx::test::gui {

// Runs `command` in the shell; answers what it wrote to stdout.
inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether `tool` is on the PATH.
inline bool have(const char* tool) { return !run(std::string("command -v ") + tool).empty(); }

// The environment a GTK program is started with in a forked child, before exec: the X11
// backend, the cairo renderer, no accessibility bus, no single-instance check. In sanitizer
// builds leaks are not reported: GTK and its modules keep allocations for the life of the
// process (the view layer's own leaks are checked by the headless tests).
inline void setGtkChildEnvironment() {
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSK_RENDERER", "cairo", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("G_APPLICATION_NON_UNIQUE", "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}

// Waits up to 30 s for `text` to appear in the file `log`; answers whether it did.
inline bool waitForLog(const std::filesystem::path& log, const std::string& text) {
    using namespace std::chrono_literals;
    bool seen = false;
    for (int i = 0; i < 300 && !seen; ++i) {
        seen = readAll(log).find(text) != std::string::npos;
        if (!seen) std::this_thread::sleep_for(100ms);
    }
    return seen;
}

// The id of the first visible window whose name matches `namePattern` (waiting up to 20 s for
// it), or "" when there is none.
inline std::string findWindow(const std::string& namePattern) {
    const std::string id =
        run("timeout 20 xdotool search --sync --onlyvisible --name '" + namePattern + "' | head -n 1");
    return id.substr(0, id.find('\n'));
}

// A screenshot of window `id`, written to `file` and decoded; null (with `error` set) on failure.
inline ImageRef screenshot(const std::string& id, const std::filesystem::path& file, std::string* error = nullptr) {
    run("import -window " + id + " " + file.string());
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ignored;
    return decodePng(data, error ? error : &ignored);
}

// The bounding box of the pixels added to it, and how many there were.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    long count = 0;
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
        ++count;
    }
    double cx() const { return (x0 + x1) / 2.0; }
    double cy() const { return (y0 + y1) / 2.0; }
    double w() const { return x1 - x0 + 1; }
    double h() const { return y1 - y0 + 1; }
};

}  // namespace qvx::test::gui
