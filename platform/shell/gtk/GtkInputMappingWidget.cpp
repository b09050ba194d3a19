/*
 * Feeds a GTK widget's raw events through InputMapping to the touch dispatcher. For each event,
 * onEvent refreshes the screen's placement, fills a PointerEvent from the GDK data, maps it and
 * dispatches the resulting records. Scroll steps that yield records also start a timer, whose
 * callback polls the mapping until the wheel gesture has gone quiet. The signal handler and the
 * timer both hold a raw pointer to the Glue, so the destructor detaches them before the Glue goes,
 * then cancels what is still down.
 */
#include "platform/shell/gtk/GtkInputMappingWidget.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatcher.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace qvx {

// User data for the GTK callbacks. It lives on the heap behind glue_, so its address stays fixed
// while they hold it. A wheelTimer of 0 means no timer is running, as GLib's source ids are
// positive.
struct GtkInputMappingWidget::Glue {
    GtkInputMappingWidget* owner;
    GtkWidget* widget;
    GtkEventController* controller = nullptr;
    guint wheelTimer = 0;
};

namespace {

// Where the screen is drawn in the widget: uniformly scaled to fit, centred (as the shell's
// draw function does).
void placement(GtkWidget* w, InputMappingOptions& o) {
    const ScreenProfile& p = Screen::main().profile();
    const double pw = p.pixelWidth(), ph = p.pixelHeight();
    const double width = gtk_widget_get_width(w), height = gtk_widget_get_height(w);
    // Before the widget has a size, the options keep their previous values instead of getting a
    // zero scale.
    if (pw <= 0 || ph <= 0 || width <= 0 || height <= 0) return;
    // For a 2000 x 1000 pixel screen at scale 2 in a 1000 x 800 widget, k is 0.5, so one point
    // covers 1 widget pixel and the offsets are 0 and 150.
    const double k = std::min(width / pw, height / ph);
    o.scale = k * p.scale;
    o.offsetX = std::floor((width - pw * k) / 2);
    o.offsetY = std::floor((height - ph * k) / 2);
}

PointerDevice deviceOf(GdkEvent* e) {
    // The tool is asked first because it tells the eraser end from the tip. The device's source
    // decides when there is no tool or its type isn't listed.
    if (GdkDeviceTool* tool = gdk_event_get_device_tool(e)) {
        switch (gdk_device_tool_get_tool_type(tool)) {
            case GDK_DEVICE_TOOL_TYPE_ERASER: return PointerDevice::Eraser;
            case GDK_DEVICE_TOOL_TYPE_PEN:
            case GDK_DEVICE_TOOL_TYPE_BRUSH:
            case GDK_DEVICE_TOOL_TYPE_PENCIL:
            case GDK_DEVICE_TOOL_TYPE_AIRBRUSH: return PointerDevice::Pen;
            default: break;
        }
    }
    GdkDevice* d = gdk_event_get_device(e);
    // An event without a device counts as coming from the mouse.
    switch (d ? gdk_device_get_source(d) : GDK_SOURCE_MOUSE) {
        case GDK_SOURCE_PEN: return PointerDevice::Pen;
        case GDK_SOURCE_TOUCHSCREEN: return PointerDevice::Touchscreen;
        case GDK_SOURCE_TOUCHPAD: return PointerDevice::Touchpad;
        default: return PointerDevice::Mouse;
    }
}

// From the surface's coordinates to the widget's.
bool widgetPoint(GtkWidget* w, double sx, double sy, double& x, double& y) {
    // Event positions are relative to the surface, whose origin can differ from the native
    // widget's, for instance by the window's shadow. That shift is taken off before translating
    // down to this widget.
    GtkNative* native = gtk_widget_get_native(w);
    if (!native) return false;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    return gtk_widget_translate_coordinates(GTK_WIDGET(native), w, sx - nx, sy - ny, &x, &y);
}

PointerSample sampleOf(GtkWidget* w, GdkEvent* e, double now) {
    PointerSample s;
    double sx = 0, sy = 0;
    gdk_event_get_position(e, &sx, &sy);
    widgetPoint(w, sx, sy, s.x, s.y);
    // The run loop's time is used instead of the event's own stamp, because onWheelIdle compares
    // it with the same clock.
    s.time = now;
    double v;
    // Only axes the device reports are trusted.
    if (gdk_event_get_axis(e, GDK_AXIS_PRESSURE, &v) && std::isfinite(v)) s.pressure = v;
    // An axis left unset stays an empty optional, which the mapping reports as an estimated
    // property.
    if (gdk_event_get_axis(e, GDK_AXIS_XTILT, &v) && std::isfinite(v)) s.xtilt = v;
    if (gdk_event_get_axis(e, GDK_AXIS_YTILT, &v) && std::isfinite(v)) s.ytilt = v;
    return s;
}

std::vector<PointerSample> historyOf(GtkWidget* w, GdkEvent* e, double now) {
    std::vector<PointerSample> out;
    guint n = 0;
    GdkTimeCoord* h = gdk_event_get_history(e, &n);
    if (!h) return out;
    const guint32 t = gdk_event_get_time(e);
    for (guint i = 0; i < n; ++i) {
        const GdkTimeCoord& c = h[i];
        // An entry without both coordinates can't be placed, so it is skipped.
        if (!(c.flags & GDK_AXIS_FLAG_X) || !(c.flags & GDK_AXIS_FLAG_Y)) continue;
        PointerSample s;
        widgetPoint(w, c.axes[GDK_AXIS_X], c.axes[GDK_AXIS_Y], s.x, s.y);
        // The age in milliseconds is taken in 32 bits, so it survives the wrap of GDK's clock: t =
        // 5 and c.time = 4294967290 give 11 ms. Subtracting it from now puts the entry on the run
        // loop's clock.
        s.time = now - double(guint32(t - c.time)) / 1000.0;
        if (c.flags & GDK_AXIS_FLAG_PRESSURE) s.pressure = c.axes[GDK_AXIS_PRESSURE];
        if ((c.flags & GDK_AXIS_FLAG_XTILT) && (c.flags & GDK_AXIS_FLAG_YTILT)) {
            s.xtilt = c.axes[GDK_AXIS_XTILT];
            s.ytilt = c.axes[GDK_AXIS_YTILT];
        }
        out.push_back(s);
    }
    // GDK hands the array over to the caller, so it is freed here once copied.
    g_free(h);
    return out;
}

// The records go out in one call, so both virtual fingers reach the dispatcher together.
void deliver(const std::vector<TouchRecord>& records) {
    if (!records.empty()) TouchDispatcher::main().dispatch(records);
}

gboolean onWheelIdle(gpointer data) {
    auto* g = static_cast<GtkInputMappingWidget::Glue*>(data);
    auto records = g->owner->mapping().idle(RunLoop::main().now());
    // No records means the gesture hasn't ended yet, so the timer keeps polling. At 100 ms ticks
    // and the default pause, the end comes roughly 0.25 to 0.35 s after the last step.
    if (records.empty()) return G_SOURCE_CONTINUE;
    // GLib drops the source on return. A stale id would keep onEvent from starting the next timer
    // and make the destructor remove a source that is gone.
    g->wheelTimer = 0;
    deliver(records);
    return G_SOURCE_REMOVE;
}

gboolean onEvent(GtkEventControllerLegacy*, GdkEvent* e, gpointer data) {
    auto* g = static_cast<GtkInputMappingWidget::Glue*>(data);
    InputMapping& m = g->owner->mapping();
    // Redone for each event, since the widget may have been resized since the last one. It must
    // precede map(), which converts positions with these options.
    placement(g->widget, m.options());
    const double now = RunLoop::main().now();
    PointerEvent pe;
    pe.device = deviceOf(e);
    const GdkModifierType mods = gdk_event_get_modifier_state(e);
    pe.control = mods & GDK_CONTROL_MASK;
    pe.shift = mods & GDK_SHIFT_MASK;
    pe.primaryDown = mods & GDK_BUTTON1_MASK;
    switch (gdk_event_get_event_type(e)) {
        case GDK_BUTTON_PRESS: pe.kind = PointerEventKind::Press; break;
        case GDK_BUTTON_RELEASE: pe.kind = PointerEventKind::Release; break;
        case GDK_MOTION_NOTIFY: pe.kind = PointerEventKind::Motion; break;
        case GDK_TOUCH_BEGIN: pe.kind = PointerEventKind::TouchBegin; break;
        case GDK_TOUCH_UPDATE: pe.kind = PointerEventKind::TouchUpdate; break;
        case GDK_TOUCH_END: pe.kind = PointerEventKind::TouchEnd; break;
        case GDK_TOUCH_CANCEL: pe.kind = PointerEventKind::TouchCancel; break;
        case GDK_GRAB_BROKEN: pe.kind = PointerEventKind::Cancel; break;
        case GDK_TOUCHPAD_PINCH:
            switch (gdk_touchpad_event_get_gesture_phase(e)) {
                case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN: pe.kind = PointerEventKind::PinchBegin; break;
                case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE: pe.kind = PointerEventKind::PinchUpdate; break;
                case GDK_TOUCHPAD_GESTURE_PHASE_END: pe.kind = PointerEventKind::PinchEnd; break;
                default: pe.kind = PointerEventKind::PinchCancel; break;
            }
            pe.pinchScale = gdk_touchpad_event_get_pinch_scale(e);
            pe.pinchAngleDelta = gdk_touchpad_event_get_pinch_angle_delta(e);
            gdk_touchpad_event_get_deltas(e, &pe.dx, &pe.dy);
            break;
        case GDK_SCROLL: {
            pe.kind = PointerEventKind::Scroll;
            double dx = 0, dy = 0;
            // Wheel clicks count as one step each, down being positive. Sideways clicks leave dy
            // at 0.
            switch (gdk_scroll_event_get_direction(e)) {
                case GDK_SCROLL_UP: dy = -1; break;
                case GDK_SCROLL_DOWN: dy = 1; break;
                case GDK_SCROLL_SMOOTH: gdk_scroll_event_get_deltas(e, &dx, &dy); break;
                default: break;
            }
            pe.dx = dx;
            pe.dy = dy;
            break;
        }
        default:
            // Other event types are passed on to the remaining handlers.
            return FALSE;
    }
    if (gdk_event_get_event_type(e) == GDK_BUTTON_PRESS || gdk_event_get_event_type(e) == GDK_BUTTON_RELEASE)
        pe.button = int(gdk_button_event_get_button(e));
    // The pointer's value serves purely as an identity for the contact and is not dereferenced.
    if (GdkEventSequence* seq = gdk_event_get_event_sequence(e)) pe.sequence = std::uint64_t(reinterpret_cast<std::uintptr_t>(seq));
    pe.sample = sampleOf(g->widget, e, now);
    if (pe.kind == PointerEventKind::Motion || pe.kind == PointerEventKind::TouchUpdate)
        pe.history = historyOf(g->widget, e, now);
    auto records = m.map(pe);
    // Scrolling that the mapping ignored starts no timer, and further steps reuse the running one.
    if (pe.kind == PointerEventKind::Scroll && !records.empty() && !g->wheelTimer)
        g->wheelTimer = g_timeout_add(100, onWheelIdle, g);
    deliver(records);
    // Events that produced records stop here; the rest, such as hovering or plain scrolling,
    // propagate.
    return !records.empty();
}

}  // namespace

GtkInputMappingWidget::GtkInputMappingWidget(GtkWidget* widget, InputMappingOptions options)
    : mapping_(options), glue_(std::make_unique<Glue>()) {
    glue_->owner = this;
    glue_->widget = widget;
    glue_->controller = gtk_event_controller_legacy_new();
    g_signal_connect(glue_->controller, "event", G_CALLBACK(onEvent), glue_.get());
    gtk_widget_add_controller(widget, glue_->controller);  // the widget owns the controller
}

// The widget must still be alive here, because the controller is removed from it.
GtkInputMappingWidget::~GtkInputMappingWidget() {
    if (glue_->wheelTimer) g_source_remove(glue_->wheelTimer);
    if (glue_->controller) {
        // Done before the removal, which drops the widget's reference and may free the controller.
        g_signal_handlers_disconnect_by_data(glue_->controller, glue_.get());
        gtk_widget_remove_controller(glue_->widget, glue_->controller);
    }
    // Contacts still down get a Cancelled record, so the dispatcher isn't left waiting for their
    // end.
    deliver(mapping_.cancelAll(RunLoop::main().now()));
}

}  // namespace qvx
