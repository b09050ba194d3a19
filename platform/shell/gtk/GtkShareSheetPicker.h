#pragma once
// The share sheet's save dialog on the desktop: a native file chooser over the shell's window,
// installed as ShareSheet's save picker while the object lives.

typedef struct _GtkWindow GtkWindow;

namespace qvx {

class GtkShareSheetPicker {
public:
    // `parent` must outlive this object.
    explicit GtkShareSheetPicker(GtkWindow* parent);
    ~GtkShareSheetPicker();
    GtkShareSheetPicker(const GtkShareSheetPicker&) = delete;
    GtkShareSheetPicker& operator=(const GtkShareSheetPicker&) = delete;
};

}  // namespace qvx
