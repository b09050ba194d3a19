/*
 * Keeps an in-memory snapshot of the desktop clipboard, so reads answer at once while GDK delivers
 * the real contents asynchronously. A change made by another program, or a call to fetch(), starts
 * one ReadJob per offered type; each passes through onReadOpened, onChunk and finishJob, and the
 * last to end makes readDone publish a new snapshot and call the waiters. Writing publishes the
 * new snapshot first and then offers the same data to the clipboard. A mutex guards the snapshot
 * pointer; the fetch bookkeeping has no lock and belongs to the main thread.
 */
#include "platform/shell/gtk/GtkPasteboard.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <cctype>
#include <mutex>
#include <thread>
#include <vector>

namespace qvx {

namespace {

constexpr const char* kPngMime = "image/png";
const char* const kTypes[] = {kPasteDataType, kPointDataType};

// Compares only the eight signature bytes; shorter data fails, and nothing behind the signature is
// examined.
bool isPng(const Data& d) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return d.size() >= 8 && std::equal(sig, sig + 8, d.begin());
}

// g_bytes_new copies the data, so the Data may be moved from afterwards; the caller releases the
// returned reference.
GBytes* toBytes(const Data& d) { return g_bytes_new(d.data(), d.size()); }

}  // namespace

// Lower-cases the type behind a fixed prefix: "Com.Example.Note" becomes
// "application/x-com.example.note". The cast matters because std::tolower is undefined for
// negative char values.
std::string GtkPasteboard::mimeTypeFor(const std::string& type) {
    std::string t = "application/x-";
    for (char c : type) t += char(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

struct GtkPasteboard::State : std::enable_shared_from_this<State> {
    GdkClipboard* clipboard = nullptr;  // owned by its display
    gulong changedHandler = 0;
    GCancellable* cancellable = nullptr;
    std::size_t limit = kDefaultReadLimit;
    // Taken at construction, so the pasteboard has to be made on the GTK thread for setItem to
    // tell the threads apart.
    std::thread::id mainThread = std::this_thread::get_id();

    // Guards the snapshot pointer only. Readers get their own shared_ptr, so a snapshot they hold
    // stays alive when publish() replaces it.
    mutable std::mutex mutex;
    std::shared_ptr<MemoryPasteboard> snapshot = std::make_shared<MemoryPasteboard>();

    // The fetch under way: reads still out, what they brought, who waits.
    int outstanding = 0;
    std::shared_ptr<MemoryPasteboard> incoming;
    std::optional<Data> incomingPng;
    std::map<std::string, Data> incomingTyped;
    std::vector<std::function<void(std::shared_ptr<MemoryPasteboard>)>> waiting;
    bool ignoreNextChange = false;

    std::shared_ptr<MemoryPasteboard> current() const {
        std::lock_guard lock(mutex);
        return snapshot;
    }
    void publish(std::shared_ptr<MemoryPasteboard> s) {
        std::lock_guard lock(mutex);
        snapshot = std::move(s);
    }

    void write(std::optional<Data> png, std::map<std::string, Data> typed);
    void startFetch();
    void readOne(const std::string& pasteboardType, const std::string& mime);
    void readDone();
};

// One read: the stream is taken in chunks so an oversized item is refused early.
struct ReadJob {
    // Weak, so that a read still running when the pasteboard is destroyed finds no state and just
    // cleans up after itself.
    std::weak_ptr<GtkPasteboard::State> state;
    std::string type;  // "" for the image
    GInputStream* stream = nullptr;
    Data bytes;
    bool failed = false;
};

namespace {

// Every path of a read ends here. A failed job stores nothing, which leaves its type absent from
// the new snapshot, but it is still counted as done: without that readDone() call the fetch would
// never complete and its waiters would never be called.
void finishJob(ReadJob* job) {
    if (job->stream) g_object_unref(job->stream);
    auto st = job->state.lock();
    if (st) {
        if (!job->failed) {
            if (job->type.empty()) {
                if (isPng(job->bytes)) st->incomingPng = std::move(job->bytes);
                else logLine("pasteboard: refused an image that is not PNG data (%zu bytes)", job->bytes.size());
            } else {
                st->incomingTyped[job->type] = std::move(job->bytes);
            }
        }
        st->readDone();
    }
    std::unique_ptr<ReadJob> gone(job);  // GLib callback state: it ends here, exactly once
}

// Adds one chunk to the job and asks for the next with itself as the callback, until an empty
// chunk marks the end of the stream or the read fails.
void onChunk(GObject* source, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<ReadJob*>(data);
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    auto st = job->state.lock();
    if (!chunk || !st) {
        if (error) {
            // Cancelling is how the destructor stops running reads, so it is not worth a log line.
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                logLine("pasteboard: reading the clipboard failed: %s", error->message);
            g_error_free(error);
        }
        if (chunk) g_bytes_unref(chunk);
        job->failed = true;
        return finishJob(job);
    }
    gsize n = 0;
    const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &n));
    if (n == 0) {
        g_bytes_unref(chunk);
        return finishJob(job);
    }
    // Checked before the chunk is stored, so no more than the limit is ever kept. With a limit of
    // 100000 bytes, a first chunk of 65536 fits and a second of the same size would make 131072,
    // so the item is refused; an item of exactly the limit passes.
    if (job->bytes.size() + n > st->limit) {
        logLine("pasteboard: refused a clipboard item larger than %zu bytes", st->limit);
        g_bytes_unref(chunk);
        job->failed = true;
        return finishJob(job);
    }
    job->bytes.insert(job->bytes.end(), p, p + n);
    g_bytes_unref(chunk);
    g_input_stream_read_bytes_async(job->stream, 64 * 1024, G_PRIORITY_DEFAULT, st->cancellable, onChunk, job);
}

void onReadOpened(GObject* source, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<ReadJob*>(data);
    GError* error = nullptr;
    GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, &error);
    auto st = job->state.lock();
    if (!stream || !st) {
        if (error) {
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                logLine("pasteboard: the clipboard could not be read: %s", error->message);
            g_error_free(error);
        }
        // The stream can arrive after the pasteboard has gone; it is not yet in the job, so
        // finishJob would not release it.
        if (stream) g_object_unref(stream);
        job->failed = true;
        return finishJob(job);
    }
    job->stream = stream;
    g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, st->cancellable, onChunk, job);
}

// Our own writes also raise "changed". They need no fetch, because write() has already published
// what it put there.
void onChanged(GdkClipboard* clipboard, gpointer data) {
    auto* st = static_cast<GtkPasteboard::State*>(data);
    if (st->ignoreNextChange || gdk_clipboard_is_local(clipboard)) {
        st->ignoreNextChange = false;
        return;
    }
    st->startFetch();
}

}  // namespace

// Counts itself in `outstanding` before the read starts; finishJob gives the count back through
// readDone(). An empty type stands for the image.
void GtkPasteboard::State::readOne(const std::string& type, const std::string& mime) {
    ReadJob* job = std::make_unique<ReadJob>().release();  // owned by the GLib callbacks until finishJob
    job->state = weak_from_this();
    job->type = type;
    ++outstanding;
    const char* mimes[] = {mime.c_str(), nullptr};
    gdk_clipboard_read_async(clipboard, mimes, G_PRIORITY_DEFAULT, cancellable, onReadOpened, job);
}

// Starts a read for each type we know that the clipboard offers. The extra count keeps the fetch
// open until all reads are started. With an image and one custom type, `outstanding` goes 1, 2, 3,
// then 2 when the hold is released, and the second read to finish brings it to 0. If nothing of
// ours is offered, releasing the hold ends the fetch at once with an empty snapshot.
void GtkPasteboard::State::startFetch() {
    if (outstanding > 0) return;  // the running fetch answers everyone
    incomingPng.reset();
    incomingTyped.clear();
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    ++outstanding;  // held while the reads are started
    if (gdk_clipboard_is_local(clipboard)) {
        // Our own content: the snapshot is already right.
        --outstanding;
        auto s = current();
        auto w = std::move(waiting);
        waiting.clear();
        for (auto& f : w) f(s);
        return;
    }
    if (formats && gdk_content_formats_contain_mime_type(formats, kPngMime)) readOne("", kPngMime);
    for (const char* t : kTypes) {
        const std::string mime = GtkPasteboard::mimeTypeFor(t);
        if (formats && gdk_content_formats_contain_mime_type(formats, mime.c_str())) readOne(t, mime);
    }
    readDone();  // releases the hold
}

// Only the call that brings the count to zero builds the snapshot, so readers never see a
// half-fetched item.
void GtkPasteboard::State::readDone() {
    if (--outstanding > 0) return;
    auto s = std::make_shared<MemoryPasteboard>();
    s->setItem(std::move(incomingPng), std::move(incomingTyped));
    incomingPng.reset();
    incomingTyped.clear();
    publish(s);
    // The list is moved out before the calls because a waiter may call fetch() again, which
    // appends to `waiting`.
    auto w = std::move(waiting);
    waiting.clear();
    for (auto& f : w) f(s);
}

// Makes one content provider per representation and offers them together, so another program can
// pick the type it understands. An item with no data at all clears the clipboard.
void GtkPasteboard::State::write(std::optional<Data> png, std::map<std::string, Data> typed) {
    std::vector<GdkContentProvider*> providers;
    if (png) {
        GBytes* b = toBytes(*png);
        providers.push_back(gdk_content_provider_new_for_bytes(kPngMime, b));
        g_bytes_unref(b);
    }
    for (auto& [type, data] : typed) {
        GBytes* b = toBytes(data);
        providers.push_back(gdk_content_provider_new_for_bytes(GtkPasteboard::mimeTypeFor(type).c_str(), b));
        g_bytes_unref(b);
    }
    // The providers hold their own copies by now, so the data can be moved into the snapshot.
    // Publishing comes before the clipboard call, so that whoever reacts to the change already
    // reads the new item.
    auto s = std::make_shared<MemoryPasteboard>();
    s->setItem(std::move(png), std::move(typed));
    publish(s);
    ignoreNextChange = true;
    if (providers.empty()) {
        gdk_clipboard_set_content(clipboard, nullptr);
        return;
    }
    // The union takes the providers it is given.
    GdkContentProvider* all = gdk_content_provider_new_union(providers.data(), providers.size());
    if (!gdk_clipboard_set_content(clipboard, all)) logLine("pasteboard: the clipboard refused the new content");
    g_object_unref(all);
}

GtkPasteboard::GtkPasteboard(GdkClipboard* clipboard) : state_(std::make_shared<State>()) {
    if (!clipboard) {
        GdkDisplay* display = gdk_display_get_default();
        clipboard = display ? gdk_display_get_clipboard(display) : nullptr;
    }
    state_->clipboard = clipboard;
    if (clipboard) {
        g_object_ref(clipboard);
        state_->cancellable = g_cancellable_new();
        // The handler gets a bare pointer to the state, so it must be disconnected before the
        // state goes; the destructor does that first.
        state_->changedHandler = g_signal_connect(clipboard, "changed", G_CALLBACK(onChanged), state_.get());
    } else {
        logLine("pasteboard: no display clipboard; copies stay inside the app");
    }
}

// Cancelled reads still get their callbacks later. By then the weak pointer in each job has
// expired, and the job frees itself without touching this object.
GtkPasteboard::~GtkPasteboard() {
    if (state_->clipboard) {
        g_signal_handler_disconnect(state_->clipboard, state_->changedHandler);
        g_cancellable_cancel(state_->cancellable);
        g_object_unref(state_->cancellable);
        g_object_unref(state_->clipboard);
    }
}

std::optional<Data> GtkPasteboard::imagePngData() const { return state_->current()->imagePngData(); }

std::optional<Data> GtkPasteboard::dataForPasteboardType(const std::string& type) const {
    return state_->current()->dataForPasteboardType(type);
}

// Called from another thread, this returns before the item is stored: reads keep answering the old
// snapshot until the main run loop has run the posted write.
void GtkPasteboard::setItem(std::optional<Data> png, std::map<std::string, Data> typedData) {
    if (std::this_thread::get_id() != state_->mainThread) {
        // GTK is main-thread only: carry the item over.
        std::weak_ptr<State> weak = state_;
        // The weak pointer drops the write if the pasteboard is destroyed before its turn comes.
        RunLoop::main().post([weak, png = std::move(png), typed = std::move(typedData)]() mutable {
            if (auto st = weak.lock()) {
                if (st->clipboard) st->write(std::move(png), std::move(typed));
            }
        });
        return;
    }
    if (!state_->clipboard) {
        auto s = std::make_shared<MemoryPasteboard>();
        s->setItem(std::move(png), std::move(typedData));
        state_->publish(s);
        return;
    }
    state_->write(std::move(png), std::move(typedData));
}

// `done` may run before this returns: when there is no clipboard, when the content is our own, or
// when nothing of ours is offered. A null `done` still refreshes the snapshot.
void GtkPasteboard::fetch(std::function<void(std::shared_ptr<MemoryPasteboard>)> done) {
    if (!state_->clipboard) {
        if (done) done(state_->current());
        return;
    }
    if (done) state_->waiting.push_back(std::move(done));
    state_->startFetch();
}

bool GtkPasteboard::isFetching() const { return state_->outstanding > 0; }

// The limit is looked up for each chunk, so a new value also applies to reads already running.
void GtkPasteboard::setReadLimit(std::size_t bytes) { state_->limit = bytes; }

}  // namespace qvx
