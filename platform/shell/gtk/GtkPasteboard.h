#pragma once
// The general pasteboard over the desktop clipboard (GTK's GdkClipboard): one item of a PNG
// image ("image/png") and the app's two custom types, offered to other programs under mime
// types of their own (mimeTypeFor).
//
// The desktop clipboard is read asynchronously (a synchronous read would wait on the owner's
// answer, and the owner may be this very program). So the reads of the Pasteboard interface
// answer a snapshot: what this program put there itself, or what was fetched the last time
// another program changed the clipboard (fetched as soon as it changes). fetch() asks for the
// current contents explicitly and calls back with a fresh snapshot.
//
// Whatever comes from another program is outside input: an "image/png" that is not PNG data
// and any item larger than the read limit are refused (logged, treated as absent); the custom
// types are passed on as they are, for their readers to check.
//
// Made and used on the GTK main thread; setItem may come from any thread (it is carried over
// to the main run loop).

#include "platform/foundation/Pasteboard.h"

#include <functional>
#include <memory>
#include <string>

typedef struct _GdkClipboard GdkClipboard;

namespace qvx {

class GtkPasteboard : public Pasteboard {
public:
    // `clipboard` null: the default display's clipboard. GTK must be initialised.
    explicit GtkPasteboard(GdkClipboard* clipboard = nullptr);
    ~GtkPasteboard() override;
    GtkPasteboard(const GtkPasteboard&) = delete;
    GtkPasteboard& operator=(const GtkPasteboard&) = delete;

    std::optional<Data> imagePngData() const override;
    std::optional<Data> dataForPasteboardType(const std::string& type) const override;
    void setItem(std::optional<Data> png, std::map<std::string, Data> typedData) override;

    // Reads the clipboard now; `done` runs on the main thread with what it held (an empty
    // snapshot when nothing of ours was there or the read failed).
    void fetch(std::function<void(std::shared_ptr<MemoryPasteboard> snapshot)> done);
    // Whether a fetch is under way.
    bool isFetching() const;

    // Items larger than this (bytes) are refused when read from another program.
    void setReadLimit(std::size_t bytes);
    static constexpr std::size_t kDefaultReadLimit = 64u << 20;

    static std::string mimeTypeFor(const std::string& pasteboardType);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qvx
