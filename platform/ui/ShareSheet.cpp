/*
 * Exports a list of images as files and reports the outcome through one completion. Appearing on
 * screen starts run, which filters the images and then either writes into the configured folder or
 * waits for the save picker's answer. Those paths end in finish, which marks the sheet done,
 * dismisses it and hands over the result. The destructor covers a sheet that goes away before
 * that.
 */
#include "platform/ui/ShareSheet.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"

#include <chrono>
#include <ctime>

namespace qvx {

namespace fs = std::filesystem;

namespace {
ShareSheet::SavePicker& picker() {
    static ShareSheet::SavePicker p;
    return p;
}

// Compares just the eight signature bytes; the image itself is not decoded.
bool looksLikePng(const Data& d) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return d.size() >= 8 && std::equal(sig, sig + 8, d.begin());
}
}  // namespace

ShareSheet::ShareSheet(std::vector<Data> pngImages) : images_(std::move(pngImages)) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

ShareSheet::~ShareSheet() {
    // Calls the completion directly, since finish would also try to dismiss a controller that is
    // being destroyed.
    if (!done_ && completion_) completion_(false, {}, "the share sheet closed before it finished");
}

void ShareSheet::setSavePicker(SavePicker p) { picker() = std::move(p); }

void ShareSheet::loadView() {
    auto v = View::make<View>(makeRect(0, 0, 1, 1));
    v->setUserInteractionEnabled(false);
    setView(v);
}

void ShareSheet::viewDidAppear(bool) { run(); }

// Builds the name from local time. Index 0 adds nothing and index 1 adds " (2)"; a taken name then
// gets a further number, as in "… (2) 2.png".
fs::path ShareSheet::freeName(const fs::path& folder, double time, std::size_t index) {
    const std::time_t t = std::time_t(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "Quorvix %Y-%m-%d %H.%M.%S", &tm);
    std::string base = stamp;
    if (index > 0) base += " (" + std::to_string(index + 1) + ")";
    fs::path p = folder / (base + ".png");
    for (int n = 2; files::exists(p) && n < 10000; ++n) p = folder / (base + " " + std::to_string(n) + ".png");
    return p;
}

bool ShareSheet::writeInto(const fs::path& folder, std::vector<fs::path>& written, std::string& error) {
    // One time for the whole batch, so its files share a stamp and differ by index.
    const double now = double(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    for (std::size_t i = 0; i < images_.size(); ++i) {
        const fs::path p = freeName(folder, now, images_.size() > 1 ? i : 0);
        // Files written before the failure stay in `written`, so the caller can still report them.
        if (!files::writeAtomically(p, images_[i], &error)) return false;
        written.push_back(p);
    }
    return true;
}

void ShareSheet::run() {
    // running_ is never reset, so a sheet exports once, and a second call while the picker is open
    // does nothing.
    if (running_ || done_) return;
    running_ = true;
    // Only images travel: anything else in the list is dropped with a note.
    std::vector<Data> ok;
    for (auto& d : images_)
        if (looksLikePng(d)) ok.push_back(d);
        else logLine("share: dropped an item that is not a PNG image");
    images_ = std::move(ok);
    // Past this point images_ has at least one element, which the picker callback needs for
    // images_[0].
    if (images_.empty()) return finish(false, {}, "nothing to share");

    if (auto folder = UserDefaults::standard().stringForKey(kShareFolderKey); folder && !folder->empty()) {
        const fs::path dir(*folder);
        std::error_code ec;
        // A bad setting ends the export instead of falling back to the picker. The error_code
        // overload makes a failed lookup count as "not a directory" rather than throw.
        if (!dir.is_absolute() || !fs::is_directory(dir, ec)) {
            logLine("share: the share folder setting is not an existing absolute folder");
            return finish(false, {}, "the share folder does not exist");
        }
        std::vector<fs::path> written;
        std::string error;
        if (!writeInto(dir, written, error)) return finish(false, std::move(written), error);
        return finish(true, std::move(written), "");
    }
    if (!picker()) return finish(false, {}, "there is no place to share to");
    // The picker may answer after the sheet is gone. A weak pointer neither keeps the sheet alive
    // nor dangles, and by then the destructor has reported the failure.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The picker needs a bare name, so the placeholder folder is stripped again.
    const fs::path suggested = freeName(fs::path("."), double(std::time(nullptr)), 0).filename();
    picker()(suggested.string(), [weak](std::optional<fs::path> chosen) {
        auto self = std::static_pointer_cast<ShareSheet>(weak.lock());
        if (!self) return;
        if (!chosen) return self->finish(false, {}, "cancelled");
        std::vector<fs::path> written;
        std::string error;
        // The first image goes where the person said; more go beside it under our names.
        if (!files::writeAtomically(*chosen, self->images_[0], &error)) return self->finish(false, {}, error);
        written.push_back(*chosen);
        // Starting at 1 makes the second image "(2)", beside the chosen file.
        for (std::size_t i = 1; i < self->images_.size(); ++i) {
            const fs::path p = freeName(chosen->parent_path(), double(std::time(nullptr)), i);
            if (!files::writeAtomically(p, self->images_[i], &error)) return self->finish(false, written, error);
            written.push_back(p);
        }
        self->finish(true, std::move(written), "");
    });
}

void ShareSheet::finish(bool completed, std::vector<fs::path> written, std::string error) {
    if (done_) return;
    // Set before anything is called out to, so a nested call to finish returns at once.
    done_ = true;
    if (!completed) logLine("share: %s", error.c_str());
    // Moved to a local first: dismissing or the callback itself may release the sheet, and from
    // then on just locals and parameters are used.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (presentingViewController()) dismissViewController(true);
    if (completion) completion(completed, written, error);
}

}  // namespace qvx
