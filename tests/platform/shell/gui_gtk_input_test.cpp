// Real mouse input through the GTK shell under Xvfb: xdotool drags in the window, and a view
// of the virtual screen receives the touches at the screen points the drag covered.

#include "platform/foundation/RunLoop.h"
#include "platform/shell/gtk/GtkShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenProfile.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "support/GuiSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace qvx {
namespace {

using test::gui::have;
using test::gui::run;

// What the view saw: phases holds each run of equal phases once, while points holds one entry per
// callback, so the two lists do not match up by index.
struct Seen {
    std::vector<std::string> phases;
    std::vector<Point> points;
};

// Keeps only a reference to the Seen it fills, so that object must outlive the view. In the test
// it is declared before the window for this reason.
class Recorder : public View {
public:
    Recorder(Rect frame, Seen& seen) : View(frame), seen_(seen) {}
    void touchesBegan(const TouchSet& t, const Event*) override { note("began", t); }
    void touchesMoved(const TouchSet& t, const Event*) override { note("moved", t); }
    void touchesEnded(const TouchSet& t, const Event*) override { note("ended", t); }
    void touchesCancelled(const TouchSet& t, const Event*) override { note("cancelled", t); }

private:
    void note(const char* what, const TouchSet& t) {
        // Several moves in a row are stored as one "moved", since the number of motion events a
        // drag yields is not fixed.
        if (seen_.phases.empty() || seen_.phases.back() != what) seen_.phases.push_back(what);
        seen_.points.push_back(t.front()->locationInView(nullptr));
    }
    Seen& seen_;
};

TEST(GtkInputGui, AMouseDragArrivesAsOneFingerAtScreenPoints) {
    if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    if (!GtkShell::displayAvailable()) GTEST_SKIP() << "no display (run under xvfb-run)";
    const char* title = "Quorvix input test";
    // A 300 x 200 screen at zoom 2 covers 600 x 400 widget pixels, so the whole drag stays inside
    // it. The title is also what xdotool searches for.
    GtkShell shell({.title = title, .profile = ScreenProfile{"test", {300, 200}, 1, UserInterfaceIdiom::Tablet, false},
                    .initialZoom = 2});
    Seen seen;
    std::shared_ptr<Window> window;
    bool dragged = false;
    TimerHandle poll;
    const int code = shell.run([&] {
        window = View::make<Window>(Screen::main().bounds());
        window->addSubview(View::make<Recorder>(Screen::main().bounds(), seen));
        window->makeKeyAndVisible();
        // Once the window is up, drag from screen point (50, 50) to (150, 100): at zoom 2 that
        // is widget pixel (100, 100) to (300, 200).
        poll = RunLoop::main().scheduleTimer(0.2, true, [&] {
            // The timer repeats every 0.2 s. Until the first frame is shown it just tries again,
            // as the drag needs a window that is on the screen.
            if (!shell.firstFrameShown()) return;
            if (!dragged) {
                dragged = true;
                // The search may print several ids, one per line. Only the first is used, and its
                // newline is cut off before it goes into the next command.
                const std::string id = run(std::string("xdotool search --sync --onlyvisible --name '") + title + "' | head -1");
                if (id.empty()) return shell.requestQuit();
                const std::string w = id.substr(0, id.find('\n'));
                // The pauses keep the press, the moves and the release apart in time. The halfway
                // stop at widget pixel (200, 150) is screen point (100, 75).
                run("xdotool mousemove --window " + w + " 100 100 mousedown 1 sleep 0.1 mousemove --window " + w +
                    " 200 150 sleep 0.1 mousemove --window " + w + " 300 200 sleep 0.1 mouseup 1");
                return;
            }
            if (!seen.phases.empty() && seen.phases.back() == "ended") shell.requestQuit();
        });
        // A deadline of 15 s, so that a drag which never arrives fails the checks below instead of
        // hanging the run.
        RunLoop::main().performAfter(15, &seen, [&] { shell.requestQuit(); });
    });
    // Both callbacks capture this test's locals by reference, so neither may stay scheduled once
    // the test returns. The delayed call is found again by the &seen key it was registered with.
    poll.invalidate();
    RunLoop::main().cancelPerforms(&seen);
    ASSERT_EQ(code, 0);
    ASSERT_FALSE(seen.points.empty()) << "no touches arrived";
    EXPECT_EQ(seen.phases.front(), "began");
    EXPECT_EQ(seen.phases.back(), "ended");
    // The window's frame may add a border; allow a few points.
    EXPECT_NEAR(seen.points.front().x, 50, 4);
    // The tolerance is in screen points: 4 points are 8 widget pixels at zoom 2.
    EXPECT_NEAR(seen.points.front().y, 50, 4);
    EXPECT_NEAR(seen.points.back().x, 150, 4);
    EXPECT_NEAR(seen.points.back().y, 100, 4);
}

}  // namespace
}  // namespace qvx
