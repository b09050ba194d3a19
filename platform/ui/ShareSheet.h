#pragma once
// Sharing images: the desktop has no share targets, so the share sheet exports the images as
// PNG files — into the folder named by the setting "QVXShareFolder" when it is set (an
// absolute path to an existing folder), otherwise where the person picks in a save dialog
// (installed by the shell; without one nothing can be shared). File names are the app's own
// ("Quorvix 2024-05-01 14.03.22.png", with " 2", " 3" … when taken), never taken from the
// data.
//
// The completion always runs exactly once: with completed = true and the files written, or
// false when the person cancelled, nothing could be written, or the sheet went away first.

#include "platform/foundation/Data.h"
#include "platform/ui/ViewController.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

inline constexpr const char* kShareFolderKey = "QVXShareFolder";

class ShareSheet : public ViewController {
public:
    // (completed, the files written, an error text when it failed)
    using Completion =
        std::function<void(bool completed, const std::vector<std::filesystem::path>& files, const std::string& error)>;
    // Asks where to save `suggestedName`; calls back with the chosen path, or nothing when
    // the person cancelled.
    using SavePicker =
        std::function<void(const std::string& suggestedName, std::function<void(std::optional<std::filesystem::path>)>)>;

    explicit ShareSheet(std::vector<Data> pngImages);
    ~ShareSheet() override;

    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    // The save dialog of the shell (process-wide; empty: none).
    static void setSavePicker(SavePicker picker);

    // Runs the export (presenting the sheet does this once it appeared).
    void run();

    void loadView() override;
    void viewDidAppear(bool animated) override;

    // The file name for the export at `time` (seconds since the epoch), free in `folder`.
    static std::filesystem::path freeName(const std::filesystem::path& folder, double time, std::size_t index);

private:
    void finish(bool completed, std::vector<std::filesystem::path> files, std::string error);
    bool writeInto(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files, std::string& error);

    std::vector<Data> images_;
    std::vector<std::string> excluded_;
    Completion completion_;
    bool running_ = false;
    bool done_ = false;
};

}  // namespace qvx
