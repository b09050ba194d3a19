/*
 * Answers the share sheet's request for a save location with a native file chooser. The installed
 * picker opens the dialog and returns at once; onResponse later passes on the chosen path, or
 * nothing, and frees what the request held.
 */
#include "platform/shell/gtk/GtkShareSheetPicker.h"

#include "platform/ui/ShareSheet.h"

#include <gtk/gtk.h>

#include <memory>

namespace qvx {

namespace {

struct Pending {
    std::function<void(std::optional<std::filesystem::path>)> answer;
};

// The answer stays empty when the dialog is cancelled, and also when the chosen file has no local
// path, for which g_file_get_path returns null.
void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));  // answered exactly once
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* f = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
            if (char* p = g_file_get_path(f)) {
                chosen = std::filesystem::path(p);
                g_free(p);
            }
            g_object_unref(f);
        }
    }
    // The dialog is closed and its reference dropped before the answer is given, so the receiver
    // may open another one.
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    pending->answer(chosen);
}

}  // namespace

GtkShareSheetPicker::GtkShareSheetPicker(GtkWindow* parent) {
    // The picker keeps the bare `parent` pointer for each later dialog.
    ShareSheet::setSavePicker([parent](const std::string& name, auto answer) {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Share Image", parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                                   "_Save", "_Cancel");
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
        GtkFileFilter* png = gtk_file_filter_new();
        gtk_file_filter_set_name(png, "PNG image");
        gtk_file_filter_add_mime_type(png, "image/png");
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), png);
        g_object_unref(png);
        // The pending answer belongs to the dialog's response handler, which takes it back.
        auto pending = std::make_unique<Pending>(Pending{std::move(answer)});
        g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending.release());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

// Removes the picker, whose captured window pointer may soon be invalid.
GtkShareSheetPicker::~GtkShareSheetPicker() { ShareSheet::setSavePicker({}); }

}  // namespace qvx
