/*
 * Runs the app's run loop and its virtual screen inside a GTK window. A custom GLib source runs
 * due work between frames, while the window's tick callback fires frames, updates the compositor
 * and queues a redraw, which drawScreen answers by scaling the bitmap into the window. Closing the
 * window, Ctrl+Q, SIGTERM, SIGINT and requestQuit() all end in State::quit, which ends the GLib
 * loop and lets run() return. The run loop, the general pasteboard and the save picker are shared
 * beyond this object, so the destructor puts them back.
 */
#include "platform/shell/gtk/GtkShell.h"

#include "platform/foundation/Pasteboard.h"
#include "platform/shell/gtk/GtkInputMappingWidget.h"
#include "platform/shell/gtk/GtkPasteboard.h"
#include "platform/shell/gtk/GtkShareSheetPicker.h"
#include "platform/ui/TouchDispatcher.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Screen.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace qvx {

// ---------------------------------------------------------------------------------------------
// A GLib source over the main run loop: ready when the run loop has something due.

namespace {

// Adds no fields of its own; it gives g_source_new the size to allocate.
struct RunLoopSource {
    GSource source;
};

// Tells GLib how long it may sleep: without limit when nothing is scheduled, not at all when
// something is due. The wait is rounded up, so 4.2 ms becomes 5; rounding down would wake too
// early and spin until the deadline. It is capped at one minute, after which GLib simply asks
// again.
gboolean prepareSource(GSource*, gint* timeout) {
    auto next = RunLoop::main().nextDeadline();
    if (!next) {
        *timeout = -1;
        return FALSE;
    }
    const double wait = *next - RunLoop::main().now();
    if (wait <= 0) {
        *timeout = 0;
        return TRUE;
    }
    *timeout = int(std::min(std::ceil(wait * 1000.0), 60000.0));
    return FALSE;
}

// Asked after the sleep, which may have ended for another reason, so the deadline is compared with
// the clock again.
gboolean checkSource(GSource*) {
    auto next = RunLoop::main().nextDeadline();
    return next && *next <= RunLoop::main().now();
}

gboolean dispatchSource(GSource*, GSourceFunc, gpointer) {
    RunLoop::main().runDue();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs kRunLoopFuncs = {prepareSource, checkSource, dispatchSource, nullptr, nullptr, nullptr};

}  // namespace

struct GtkShell::State {
    GtkShellOptions options;
    std::unique_ptr<Compositor> compositor;
    std::function<void()> willTerminate;
    std::function<void(bool)> activeChanged;
    bool windowActive = false;
    GMainLoop* loop = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    GSource* source = nullptr;
    guint signalTerm = 0, signalInt = 0;
    // Input, clipboard and save dialog of the window (made in run, gone before the window).
    std::unique_ptr<GtkInputMappingWidget> input;
    std::unique_ptr<GtkShareSheetPicker> sharePicker;
    // What setGeneral returned when ours was installed; it may be null, hence the separate flag
    // below.
    std::shared_ptr<Pasteboard> previousPasteboard;
    bool pasteboardInstalled = false;
    bool quitting = false;
    bool firstFrame = false;
    // Set by drawScreen and read by onTick, which reports the first frame on the tick after the
    // first draw.
    bool drawnOnce = false;

    // Can be reached several times, even from inside the will-terminate handler, so the flag is
    // set before the handler runs. A standard exception from the handler is logged and the loop
    // still ends; it must not travel through the GLib C code that calls us.
    void quit() {
        if (quitting) return;
        quitting = true;
        if (willTerminate) {
            try {
                willTerminate();
            } catch (const std::exception& e) {
                logLine("shell: the will-terminate handler failed: %s", e.what());
            }
        }
        // There is no loop yet if quitting is requested before run().
        if (loop) g_main_loop_quit(loop);
    }
};

namespace {

// Fits the bitmap into the widget without distortion. An 800 by 1600 bitmap in a 1000 by 800 area
// gets k = min(1.25, 0.5) = 0.5, is drawn 400 by 800 and starts 300 from the left; the grey
// painted first stays visible at the sides. The offsets are floored to whole units.
void drawScreen(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* st = static_cast<GtkShell::State*>(data);
    BitmapContext& bitmap = st->compositor->bitmap();
    const double pw = bitmap.width(), ph = bitmap.height();
    const double k = std::min(width / pw, height / ph);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_paint(cr);
    cairo_translate(cr, std::floor((width - pw * k) / 2), std::floor((height - ph * k) / 2));
    cairo_scale(cr, k, k);
    cairo_surface_t* surface = cairo_get_target(bitmap.cairoContext());
    // Cairo has to finish pending drawing on the bitmap's surface before it is used as a source.
    cairo_surface_flush(surface);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_fill(cr);
    st->drawnOnce = true;
}

// One display frame. Frame callbacks and due work run before the compositor update, so that their
// changes are part of the picture drawn in this frame. When nothing was redrawn, the widget is
// left alone.
gboolean onTick(GtkWidget* widget, GdkFrameClock*, gpointer data) {
    auto* st = static_cast<GtkShell::State*>(data);
    RunLoop& loop = RunLoop::main();
    loop.fireFrame(loop.now());
    loop.runDue();
    const Rect redrawn = st->compositor->update();
    if (!redrawn.isNull()) gtk_widget_queue_draw(widget);
    if (!st->firstFrame && st->drawnOnce) {
        st->firstFrame = true;
        std::fputs("first frame\n", stderr);
        std::fflush(stderr);
    }
    return G_SOURCE_CONTINUE;
}

gboolean onCloseRequest(GtkWindow*, gpointer data) {
    static_cast<GtkShell::State*>(data)->quit();
    return TRUE;  // the loop ends; the window goes with the shell
}

gboolean onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    if ((state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_q || keyval == GDK_KEY_Q)) {
        static_cast<GtkShell::State*>(data)->quit();
        return TRUE;
    }
    return FALSE;
}

// Passes on real changes only. Once quitting has begun nothing is reported, so hiding the window
// at the end of run() does not look like a deactivation to the app.
void onActiveNotify(GObject* window, GParamSpec*, gpointer data) {
    auto* st = static_cast<GtkShell::State*>(data);
    const bool active = gtk_window_is_active(GTK_WINDOW(window));
    if (active == st->windowActive || st->quitting) return;
    st->windowActive = active;
    if (!st->activeChanged) return;
    try {
        st->activeChanged(active);
    } catch (const std::exception& e) {
        logLine("shell: the active-changed handler failed: %s", e.what());
    }
}

// GLib calls this from the main loop, not inside the signal handler, so ordinary code may run
// here. Continuing keeps the source, and with it the id the destructor removes.
gboolean onSignal(gpointer data) {
    static_cast<GtkShell::State*>(data)->quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkShell::GtkShell(GtkShellOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    // The profile is set before the compositor is built on this screen. One given in the options
    // wins over the one from the environment.
    Screen::main().setProfile(state_->options.profile.value_or(ScreenProfile::fromEnvironment()));
    state_->compositor = std::make_unique<Compositor>(Screen::main());
}

// Also works when run() was not called or found no display: the ids and pointers are then still
// zero or null and are skipped.
GtkShell::~GtkShell() {
    // The input mapping and the save picker point to widgets of the window, so they go before it
    // is destroyed.
    state_->input.reset();
    state_->sharePicker.reset();
    if (state_->pasteboardInstalled) Pasteboard::setGeneral(state_->previousPasteboard);
    RunLoop::main().setWakeUpHandler({});
    RunLoop::main().setFramesDrivenExternally(false);
    if (state_->signalTerm) g_source_remove(state_->signalTerm);
    if (state_->signalInt) g_source_remove(state_->signalInt);
    if (state_->source) {
        // Destroying detaches the source from the GLib context; the unref drops the reference held
        // since g_source_new.
        g_source_destroy(state_->source);
        g_source_unref(state_->source);
    }
    if (state_->window) gtk_window_destroy(GTK_WINDOW(state_->window));
    if (state_->loop) g_main_loop_unref(state_->loop);
}

bool GtkShell::displayAvailable() { return gtk_init_check(); }

void GtkShell::setWillTerminate(std::function<void()> handler) { state_->willTerminate = std::move(handler); }

void GtkShell::setActiveChanged(std::function<void(bool)> handler) {
    state_->activeChanged = std::move(handler);
}

void GtkShell::requestQuit() { state_->quit(); }

Compositor& GtkShell::compositor() { return *state_->compositor; }

bool GtkShell::firstFrameShown() const { return state_->firstFrame; }

// Blocks until quit. Returns 1 when there is no display, before the run loop has been changed, and
// 0 after a normal end.
int GtkShell::run(std::function<void()> launched) {
    State& st = *state_;
    if (!gtk_init_check()) {
        logLine("shell: no display could be opened (run under xvfb-run for a virtual one)");
        return 1;
    }
    RunLoop& loop = RunLoop::main();
    // GLib sleeps in real time, so deadlines on a virtual clock would not match the waits
    // prepareSource asks for.
    if (loop.usesVirtualClock()) loop.useRealClock();
    // Frames come from onTick from here on.
    loop.setFramesDrivenExternally(true);

    st.loop = g_main_loop_new(nullptr, FALSE);
    st.source = g_source_new(&kRunLoopFuncs, sizeof(RunLoopSource));
    g_source_set_priority(st.source, G_PRIORITY_DEFAULT);
    g_source_attach(st.source, nullptr);
    // Work posted from other threads wakes the GLib loop so the source is asked again.
    loop.setWakeUpHandler([] { g_main_context_wakeup(nullptr); });
    st.signalTerm = g_unix_signal_add(SIGTERM, onSignal, &st);
    st.signalInt = g_unix_signal_add(SIGINT, onSignal, &st);

    const ScreenProfile& profile = Screen::main().profile();
    double zoom = st.options.initialZoom;
    // A positive zoom is used as given; otherwise one is chosen so the window fits the first
    // monitor, never above 1. For a screen of 400 by 900 points on a 1280 by 720 monitor the
    // candidates are 1, 2.88 and 0.68, so the window opens at about 272 by 612.
    if (zoom <= 0) {
        zoom = 1.0;
        GdkDisplay* display = gdk_display_get_default();
        GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
        if (monitors && g_list_model_get_n_items(monitors) > 0) {
            auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
            GdkRectangle geo;
            gdk_monitor_get_geometry(monitor, &geo);
            g_object_unref(monitor);
            // Leave room for the title bar and the desktop's own panels.
            zoom = std::min({1.0, 0.9 * geo.width / profile.points.width,
                             0.85 * geo.height / profile.points.height});
        }
    }
    st.window = gtk_window_new();
    g_object_ref_sink(st.window);
    gtk_window_set_title(GTK_WINDOW(st.window), st.options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(st.window), int(profile.points.width * zoom),
                                int(profile.points.height * zoom));
    st.area = gtk_drawing_area_new();
    gtk_widget_set_hexpand(st.area, TRUE);
    gtk_widget_set_vexpand(st.area, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(st.area), drawScreen, &st, nullptr);
    gtk_window_set_child(GTK_WINDOW(st.window), st.area);
    g_signal_connect(st.window, "close-request", G_CALLBACK(onCloseRequest), &st);
    g_signal_connect(st.window, "notify::is-active", G_CALLBACK(onActiveNotify), &st);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKey), &st);
    gtk_widget_add_controller(st.window, keys);
    gtk_widget_add_tick_callback(st.area, onTick, &st, nullptr);
    st.input = std::make_unique<GtkInputMappingWidget>(st.area);
    st.sharePicker = std::make_unique<GtkShareSheetPicker>(GTK_WINDOW(st.window));
    // Needs GTK initialised, which was checked at the top. The pasteboard replaced here is kept
    // for the destructor to restore.
    st.previousPasteboard = Pasteboard::setGeneral(std::make_shared<GtkPasteboard>());
    st.pasteboardInstalled = true;

    // The app builds its content before the window appears, and the full update after it fills the
    // bitmap, so the first draw already shows that content.
    if (launched) launched();
    st.compositor->invalidateAll();
    st.compositor->update();
    gtk_window_present(GTK_WINDOW(st.window));
    // If the app quits inside `launched`, the loop is not running yet and g_main_loop_quit would
    // have no lasting effect; without this check the loop would then run on.
    if (!st.quitting) g_main_loop_run(st.loop);
    // Let what the app posted while quitting run (its saves may post), without frames.
    loop.runDue();
    // Only hidden here; the destructor destroys the window after the objects that use it.
    gtk_widget_set_visible(st.window, FALSE);
    return 0;
}

}  // namespace qvx
