#pragma once
// One GTK 4 window showing the virtual screen, scaled to fit the window.
//
// The GLib main loop drives the app: a GLib source runs the main run loop's tasks, timers and
// delayed performs when they fall due; the window's frame clock fires the run loop's frames
// (display links), after which the compositor redraws what changed and the window repaints only
// when something did. When the first frame is on screen the line "first frame" goes to stderr
// (smoke tests wait for it).
//
// Quitting (closing the window, Ctrl+Q, SIGTERM or SIGINT, or requestQuit) calls the
// will-terminate handler once — the app saves there — and then ends the loop, so run() returns.
// Pen, touch, mouse and touchpad input reaches the touch dispatcher through GtkInputMapping;
// the general pasteboard is the desktop clipboard (GtkPasteboard) while the shell runs, and
// the share sheet saves through a file chooser over the window.
//
// Only this folder includes GTK.

#include "platform/ui/Compositor.h"
#include "platform/ui/ScreenProfile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvx {

struct GtkShellOptions {
    std::string title = "Quorvix";
    // The device; unset: from QUORVIX_DEVICE.
    std::optional<ScreenProfile> profile;
    // Window pixels per point at the start; 0: as large as fits the monitor.
    double initialZoom = 0;
};

class GtkShell {
public:
    explicit GtkShell(GtkShellOptions options = {});
    ~GtkShell();
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Whether GTK can open a display here (DISPLAY or WAYLAND_DISPLAY and a working connection).
    static bool displayAvailable();

    // Opens the window, calls `launched` (make the app's windows there), and runs until the app
    // quits. Answers the exit code: 0, or 1 when no display could be opened.
    int run(std::function<void()> launched);
    // Ends the loop after the will-terminate handler (safe from any callback on the main loop).
    void requestQuit();
    // Called once, on the main thread, before the loop ends.
    void setWillTerminate(std::function<void()> handler);
    // Called on the main thread when the window loses (false) or regains (true) the focus: a
    // desktop's counterpart of an app leaving and re-entering the foreground.
    void setActiveChanged(std::function<void(bool active)> handler);

    Compositor& compositor();
    bool firstFrameShown() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace qvx
