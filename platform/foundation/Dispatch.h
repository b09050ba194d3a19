#pragma once
// Work queues: serial queues, global concurrent queues by priority over one small thread
// pool, and the main queue, which runs on RunLoop::main().
//
// A task that throws is logged and dropped; the queue goes on. Delays (asyncAfter) follow
// RunLoop::main()'s clock: on the virtual clock they fire as a test advances it, on the real
// clock a timer thread hands them to the queue.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace qvx {

enum class QoS { Background, Utility, Default, UserInitiated, UserInteractive };

// A task that can be cancelled before it starts. A cancelled item never runs; cancelling
// one that is running lets it finish. An item runs at most once.
class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> task);
    static std::shared_ptr<DispatchWorkItem> make(std::function<void()> task);

    void perform();
    void cancel();
    bool isCancelled() const;
    bool hasRun() const;

private:
    std::function<void()> task_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> started_{false};
};

class DispatchQueue {
public:
    enum class Kind { Serial, Concurrent, Main };

    // Tasks run one at a time, in the order they were submitted. Pending tasks keep the
    // queue alive after the last handle is dropped.
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label, QoS qos = QoS::Default);
    static DispatchQueue& global(QoS qos = QoS::UserInitiated);
    static DispatchQueue& mainQueue();

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const;
    Kind kind() const;
    QoS qos() const;

    void async(std::function<void()> task);
    void async(std::shared_ptr<DispatchWorkItem> item);
    // Runs `task` and returns when it has run: on the caller's thread for serial and global
    // queues (a serial queue waits until the tasks before it are done), on the main loop for
    // the main queue. Called from inside the same serial queue (or from the main thread for
    // the main queue) it runs at once instead of deadlocking.
    void sync(const std::function<void()>& task);
    void asyncAfter(double delay, std::function<void()> task);
    void asyncAfter(double delay, std::shared_ptr<DispatchWorkItem> item);

    // Whether the calling thread is running a task of this queue now.
    bool isCurrent() const;

    struct State;

private:
    explicit DispatchQueue(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// Blocks until the thread pool has no queued or running task (serial queues included).
// Delays not yet due are not waited for. When called on the main loop's thread it keeps
// serving main-queue sync requests, so background tasks that wait for the main thread
// cannot deadlock it. Called from a background task it logs and returns at once (it would
// wait for itself). For tests and shutdown.
void waitForBackgroundWork();

}  // namespace qvx
