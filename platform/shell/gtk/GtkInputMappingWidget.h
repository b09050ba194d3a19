#pragma once
// Connects a GTK widget that shows the virtual screen to the touch dispatcher: every pointer,
// pen, touch, touchpad and wheel event of the widget is copied into a PointerEvent, mapped
// (GtkInputMapping.h) and dispatched. The widget is assumed to draw the screen the way the GTK
// shell does: scaled uniformly to fit, centred.

#include "platform/shell/gtk/GtkInputMapping.h"

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace qvx {

class GtkInputMappingWidget {
public:
    // `widget` must outlive this object (the shell destroys it after).
    explicit GtkInputMappingWidget(GtkWidget* widget, InputMappingOptions options = {});
    ~GtkInputMappingWidget();
    GtkInputMappingWidget(const GtkInputMappingWidget&) = delete;
    GtkInputMappingWidget& operator=(const GtkInputMappingWidget&) = delete;

    InputMapping& mapping() { return mapping_; }

    struct Glue;

private:
    InputMapping mapping_;
    std::unique_ptr<Glue> glue_;
};

}  // namespace qvx
