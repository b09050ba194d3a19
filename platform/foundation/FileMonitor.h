#pragma once
// Watches one file for changes made by anyone (inotify on its folder, so that a file replaced
// by a rename is followed too). The callback runs on the monitor's own thread, once per batch
// of events that touch the file; it should only hand the work elsewhere.

#include <filesystem>
#include <functional>
#include <memory>

namespace qvx {

class FileMonitor {
public:
    // Answers null (with a logged reason) when the folder cannot be watched.
    static std::unique_ptr<FileMonitor> start(const std::filesystem::path& file,
                                              std::function<void()> onChange);
    ~FileMonitor();  // stops and joins the thread; no callback runs after it returns
    FileMonitor(const FileMonitor&) = delete;
    FileMonitor& operator=(const FileMonitor&) = delete;

    struct Impl;

private:
    explicit FileMonitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvx
