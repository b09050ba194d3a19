// The pasteboard over the real desktop clipboard of an X server (Xvfb under scripts/test). A
// second connection to the same display plays "another program", so every transfer below goes
// through the X server.

#include "platform/shell/gtk/GtkPasteboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace qvx {
namespace {

using namespace std::chrono;

// Runs the default main context until done() holds, and returns false if the time limit passes
// first. The iteration does not block, so the limit is still noticed when no events arrive; the 1
// ms sleep keeps the loop from spinning.
bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
    const auto end = steady_clock::now() + duration<double>(seconds);
    while (!done()) {
        if (steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

class GtkPasteboardGui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check()) GTEST_SKIP() << "no display (run under xvfb-run)";
        // Opening the same display by name gives a separate connection with a clipboard object of
        // its own, so the two sides share contents only by way of the server.
        other = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
        if (!other) GTEST_SKIP() << "no second connection to the display";
        otherClipboard = gdk_display_get_clipboard(other);
    }
    // This runs even when SetUp skipped the test, so the second display may be null here. The
    // clipboard belongs to its display and is not released separately.
    void TearDown() override {
        if (other) gdk_display_close(other);
    }

    // What the other program reads for `mime`, or nothing.
    std::optional<Data> otherReads(const std::string& mime) {
        // Read asynchronously: the owner answering is this very process, so a blocking read
        // would wait on itself.
        struct Ctx {
            bool done = false;
            std::optional<Data> data;
            GOutputStream* out = nullptr;
        } ctx;
        // GDK expects a list of types that ends with a null pointer.
        const char* mimes[] = {mime.c_str(), nullptr};
        gdk_clipboard_read_async(
            otherClipboard, mimes, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* src, GAsyncResult* res, gpointer p) {
                auto* c = static_cast<Ctx*>(p);
                GInputStream* in = gdk_clipboard_read_finish(GDK_CLIPBOARD(src), res, nullptr, nullptr);
                // A failed read, for instance when the type is not on offer, still sets done. The
                // wait below then ends at once and the result stays empty.
                if (!in) {
                    c->done = true;
                    return;
                }
                // The data arrives as a stream of unknown length, so it is collected in a memory
                // stream that grows as needed.
                c->out = g_memory_output_stream_new_resizable();
                g_output_stream_splice_async(
                    c->out, in, GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                    G_PRIORITY_DEFAULT, nullptr,
                    [](GObject* o, GAsyncResult* r, gpointer q) {
                        auto* c = static_cast<Ctx*>(q);
                        // A negative count means the copy failed, and data then stays empty. An
                        // item of zero bytes gives 0 and comes back as present but empty.
                        if (g_output_stream_splice_finish(G_OUTPUT_STREAM(o), r, nullptr) >= 0) {
                            // The bytes can be taken only from a closed memory stream, which is
                            // why the splice is told to close its target as well as its source.
                            GBytes* b = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(o));
                            gsize n = 0;
                            const auto* d = static_cast<const std::uint8_t*>(g_bytes_get_data(b, &n));
                            // Copies the bytes, because the GBytes that owns them is released on
                            // the next line.
                            c->data = Data(d, d + n);
                            g_bytes_unref(b);
                        }
                        c->done = true;
                    },
                    c);
                // Drops the reference handed over by the finish call; the splice already started
                // holds the stream for as long as it needs it.
                g_object_unref(in);
            },
            &ctx);
        pumpUntil([&] { return ctx.done; });
        if (ctx.out) g_object_unref(ctx.out);
        return ctx.data;
    }

    // The other program takes the clipboard with these contents.
    void otherPuts(const std::map<std::string, Data>& byMime) {
        std::vector<GdkContentProvider*> ps;
        for (auto& [mime, d] : byMime) {
            GBytes* b = g_bytes_new(d.data(), d.size());
            ps.push_back(gdk_content_provider_new_for_bytes(mime.c_str(), b));
            // The provider keeps its own reference to the bytes, so ours can go.
            g_bytes_unref(b);
        }
        // The union takes over the providers in the list, so only the union itself is released
        // below. The clipboard holds its own reference to that.
        GdkContentProvider* all = gdk_content_provider_new_union(ps.data(), ps.size());
        gdk_clipboard_set_content(otherClipboard, all);
        g_object_unref(all);
    }

    GdkDisplay* other = nullptr;
    GdkClipboard* otherClipboard = nullptr;
};

// The tests compare these bytes just as they are and do not decode a picture from them.
const Data kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

TEST_F(GtkPasteboardGui, AnImageAndBothCustomTypesRoundTripThroughTheClipboard) {
    GtkPasteboard board;
    const Data header = {1, 2, 3, 4, 5, 6, 7, 8};
    const Data points(3000, 0x5A);
    board.setItem(kPng, {{kPasteDataType, header}, {kPointDataType, points}});
    EXPECT_EQ(board.imagePngData(), kPng);  // our own copy reads back at once

    // Out to another program …
    EXPECT_EQ(otherReads("image/png"), kPng);
    EXPECT_EQ(otherReads(GtkPasteboard::mimeTypeFor(kPasteDataType)), header);
    EXPECT_EQ(otherReads(GtkPasteboard::mimeTypeFor(kPointDataType)), points);

    // … and back in from it, read asynchronously when the clipboard changes.
    const Data otherPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 9, 9};
    // This replaces the whole clipboard and leaves out the kPasteDataType item. The check for that
    // type below shows that nothing of our earlier copy lingers beside the new contents.
    otherPuts({{"image/png", otherPng}, {GtkPasteboard::mimeTypeFor(kPointDataType), {4, 4}}});
    ASSERT_TRUE(pumpUntil([&] { return board.imagePngData() == otherPng; }));
    EXPECT_EQ(board.dataForPasteboardType(kPointDataType), (Data{4, 4}));
    EXPECT_FALSE(board.dataForPasteboardType(kPasteDataType).has_value());

    std::shared_ptr<MemoryPasteboard> got;
    // The result comes through a callback, so the test has to keep the main context running until
    // it has been called.
    board.fetch([&](std::shared_ptr<MemoryPasteboard> s) { got = s; });
    ASSERT_TRUE(pumpUntil([&] { return got != nullptr; }));
    EXPECT_EQ(got->imagePngData(), otherPng);
}

TEST_F(GtkPasteboardGui, AHostileClipboardIsRefusedWithoutACrash) {
    GtkPasteboard board;
    // The limit is 1024 bytes, so the 5000-byte item below goes over it while the others stay well
    // under.
    board.setReadLimit(1024);
    // The last two fields are the expected sizes of the custom items. An empty optional means the
    // item must be missing, while 0 means it must be there with no bytes.
    struct Case {
        const char* name;
        std::map<std::string, Data> put;
        bool image;
        std::optional<std::size_t> pasteData, pointData;
    } cases[] = {
        {"garbled image", {{"image/png", Data{'G', 'I', 'F', '8'}}}, false, {}, {}},
        {"short custom data", {{"image/png", kPng}, {GtkPasteboard::mimeTypeFor(kPasteDataType), Data{7}}}, true, 1, {}},
        {"oversized item", {{GtkPasteboard::mimeTypeFor(kPointDataType), Data(5000, 1)}, {"image/png", kPng}}, true, {}, {}},
        {"empty items", {{"image/png", Data{}}, {GtkPasteboard::mimeTypeFor(kPasteDataType), Data{}}}, false, 0, {}},
    };
    // One board serves all the cases, so each also checks that the contents of the case before it
    // are gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        otherPuts(c.put);
        // The X server tells us of the new owner a moment later.
        GdkClipboard* ours = gdk_display_get_clipboard(gdk_display_get_default());
        ASSERT_TRUE(pumpUntil([&] {
            // Waits until our side lists every type of this case and the board has finished
            // reading. After the first case, each one offers a type its predecessor lacked, so the
            // old formats cannot satisfy the wait. Keep that so when adding or reordering cases.
            GdkContentFormats* f = gdk_clipboard_get_formats(ours);
            for (auto& [mime, d] : c.put)
                if (!gdk_content_formats_contain_mime_type(f, mime.c_str())) return false;
            return !board.isFetching();
        }));
        std::shared_ptr<MemoryPasteboard> got;
        board.fetch([&](std::shared_ptr<MemoryPasteboard> s) { got = s; });
        ASSERT_TRUE(pumpUntil([&] { return got != nullptr; }));
        EXPECT_EQ(got->imagePngData().has_value(), c.image);
        auto paste = got->dataForPasteboardType(kPasteDataType);
        // Comparing optional sizes keeps a missing item apart from an empty one, which a plain
        // size of 0 would not.
        EXPECT_EQ(paste ? std::optional<std::size_t>(paste->size()) : std::nullopt, c.pasteData);
        auto pts = got->dataForPasteboardType(kPointDataType);
        EXPECT_EQ(pts ? std::optional<std::size_t>(pts->size()) : std::nullopt, c.pointData);
        EXPECT_EQ(board.imagePngData().has_value(), c.image);  // the snapshot follows
    }
}

}  // namespace
}  // namespace qvx
