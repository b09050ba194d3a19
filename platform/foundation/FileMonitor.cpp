/*
 * Watches a file from a thread that sleeps in poll on two descriptors: inotify for the folder, and
 * an eventfd that tells it to stop. Setup opens both and adds the watch before the thread starts,
 * so a failure returns null and the destructor closes whatever was opened. Events are matched by
 * bare file name, and a read with at least one match makes a single callback.
 */
#include "platform/foundation/FileMonitor.h"

#include "platform/foundation/Log.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace qvx {

struct FileMonitor::Impl {
    int inotifyFd = -1;
    int stopFd = -1;
    std::string fileName;
    std::function<void()> onChange;
    std::thread thread;

    ~Impl() {
        // Not joinable when setup failed before the thread started. The join comes before the
        // closes, so the loop never polls a closed descriptor.
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            // The eventfd counter cannot overflow from one write; the result is not needed.
            [[maybe_unused]] auto n = ::write(stopFd, &one, sizeof one);
            thread.join();
        }
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (stopFd >= 0) ::close(stopFd);
    }

    void loop() {
        alignas(inotify_event) char buffer[8192];
        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        for (;;) {
            const int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                logLine("file monitor: poll failed: %s", std::strerror(errno));
                return;
            }
            // Tested before the inotify descriptor, so a stop request wins over file events that
            // arrived with it.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            const ssize_t len = ::read(inotifyFd, buffer, sizeof buffer);
            if (len <= 0) {
                if (len < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                return;
            }
            bool touched = false;
            for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= len;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                if ((ev->mask & IN_Q_OVERFLOW) != 0) touched = true;  // events lost: check anyway
                if (ev->len > 0 && fileName == ev->name) touched = true;
                // Records vary in length: a 16-byte header with a 16-byte padded name puts the
                // next record 32 bytes on.
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
            if (touched) onChange();
        }
    }
};

FileMonitor::FileMonitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileMonitor::~FileMonitor() = default;

std::unique_ptr<FileMonitor> FileMonitor::start(const std::filesystem::path& file,
                                                std::function<void()> onChange) {
    auto impl = std::make_unique<Impl>();
    impl->fileName = file.filename().string();
    impl->onChange = std::move(onChange);
    // Non-blocking, so a read with nothing to deliver returns EAGAIN and the loop goes back to
    // poll, where it can still hear the stop request.
    impl->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    impl->stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (impl->inotifyFd < 0 || impl->stopFd < 0) {
        logLine("file monitor: cannot watch %s: %s", file.c_str(), std::strerror(errno));
        return nullptr;
    }
    // A bare name such as "a.txt" has an empty parent, which inotify cannot watch, so the current
    // directory stands in.
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;
    if (::inotify_add_watch(impl->inotifyFd, folder.c_str(), mask) < 0) {
        logLine("file monitor: cannot watch %s: %s", folder.c_str(), std::strerror(errno));
        return nullptr;
    }
    Impl* raw = impl.get();  // the thread is joined in ~Impl, before raw goes away
    impl->thread = std::thread([raw] { raw->loop(); });
    return std::unique_ptr<FileMonitor>(new FileMonitor(std::move(impl)));
}

}  // namespace qvx
