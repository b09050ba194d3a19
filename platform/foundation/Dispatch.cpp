#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qvx {

namespace {

void runTask(const char* where, const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        logLine("dispatch: a task on %s threw: %s", where, e.what());
    } catch (...) {
        logLine("dispatch: a task on %s threw an unknown exception", where);
    }
}

// The queue whose task the current thread is running (null outside tasks).
thread_local const DispatchQueue::State* tlsCurrentQueue = nullptr;
// Set on the pool's own threads.
thread_local bool tlsIsPoolWorker = false;

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue::State* q) : saved_(tlsCurrentQueue) {
        tlsCurrentQueue = q;
    }
    ~CurrentQueueScope() { tlsCurrentQueue = saved_; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    const DispatchQueue::State* saved_;
};

// A small pool of worker threads shared by every global and serial queue; higher QoS first.
class ThreadPool {
public:
    static ThreadPool& instance() {
        static ThreadPool pool;
        return pool;
    }

    void submit(QoS qos, std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            queues[static_cast<std::size_t>(qos)].push_back(std::move(job));
            ++queued;
        }
        work.notify_one();
    }

    ~ThreadPool() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (auto& t : threads) t.join();
    }

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;  // queued and running both reached 0, or a main sync waits
    std::size_t queued = 0;
    std::size_t running = 0;
    std::size_t mainSyncWaiters = 0;

private:
    ThreadPool() {
        (void)RunLoop::main();  // outlives the pool: workers post to it until they are joined
        const unsigned hw = std::thread::hardware_concurrency();
        const unsigned n = std::clamp(hw == 0 ? 2u : hw, 2u, 8u);
        for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { workerLoop(); });
    }

    void workerLoop() {
        tlsIsPoolWorker = true;
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return stopping || queued > 0; });
            if (stopping) return;
            std::function<void()> job;
            for (auto q = queues.rbegin(); q != queues.rend(); ++q) {
                if (!q->empty()) {
                    job = std::move(q->front());
                    q->pop_front();
                    break;
                }
            }
            --queued;
            ++running;
            lock.unlock();
            job();  // jobs guard their own exceptions
            job = nullptr;
            lock.lock();
            --running;
            if (queued == 0 && running == 0) idle.notify_all();
        }
    }

    std::array<std::deque<std::function<void()>>, 5> queues;
    std::vector<std::thread> threads;
    bool stopping = false;
};

// Hands delayed tasks of background queues to their queue when due, on the real clock.
class DelayThread {
public:
    static DelayThread& instance() {
        static DelayThread d;
        return d;
    }

    void schedule(double delay, std::function<void()> handOff) {
        const auto at = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(delay));
        {
            std::lock_guard lock(mutex_);
            pending_.emplace(at, std::move(handOff));
        }
        cv_.notify_one();
    }

    ~DelayThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    DelayThread() {
        (void)ThreadPool::instance();  // made first, so the pool outlives this thread's hand-offs
        thread_ = std::thread([this] { loop(); });
    }

    void loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (pending_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = pending_.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                cv_.wait_until(lock, first->first);
                continue;
            }
            auto handOff = std::move(first->second);
            pending_.erase(first);
            lock.unlock();
            handOff();
            handOff = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

// Delayed performs on the main loop handed over by asyncAfter; never cancelled by target.
const char kAfterTarget = 0;

}  // namespace

// ---- work items

DispatchWorkItem::DispatchWorkItem(std::function<void()> task) : task_(std::move(task)) {}

std::shared_ptr<DispatchWorkItem> DispatchWorkItem::make(std::function<void()> task) {
    return std::make_shared<DispatchWorkItem>(std::move(task));
}

void DispatchWorkItem::perform() {
    if (cancelled_.load()) return;
    if (started_.exchange(true)) return;
    if (task_) task_();
}

void DispatchWorkItem::cancel() { cancelled_ = true; }
bool DispatchWorkItem::isCancelled() const { return cancelled_.load(); }
bool DispatchWorkItem::hasRun() const { return started_.load(); }

// ---- queues

namespace {

// Lets a sync caller take its turn on a serial queue: the queue's drain stops at the ticket,
// the caller runs its task on its own thread and then hands the queue back.
struct SyncTicket {
    std::mutex mutex;
    std::condition_variable cv;
    bool turn = false;
};

struct SerialTask {
    std::function<void()> task;
    std::shared_ptr<SyncTicket> ticket;  // set: a sync caller waits for its turn
};

}  // namespace

struct DispatchQueue::State {
    Kind kind = Kind::Concurrent;
    std::string label;
    QoS qos = QoS::Default;
    // Serial queues only.
    std::mutex mutex;
    std::deque<SerialTask> tasks;
    bool owned = false;  // a drain job or a sync caller has the queue
};

namespace {

void drainSerial(const std::shared_ptr<DispatchQueue::State>& q);

void scheduleDrainLocked(const std::shared_ptr<DispatchQueue::State>& q) {
    // The job holds the queue, so pending tasks outlive the last DispatchQueue handle.
    ThreadPool::instance().submit(q->qos, [q] { drainSerial(q); });
}

void drainSerial(const std::shared_ptr<DispatchQueue::State>& q) {
    CurrentQueueScope scope(q.get());
    // A bounded batch, then the queue goes to the back of the pool, so one busy serial queue
    // cannot keep a worker from the others.
    for (int n = 0; n < 64; ++n) {
        SerialTask next;
        {
            std::lock_guard lock(q->mutex);
            if (q->tasks.empty()) {
                q->owned = false;
                return;
            }
            next = std::move(q->tasks.front());
            q->tasks.pop_front();
        }
        if (next.ticket) {
            // Ownership passes to the waiting sync caller, which releases the queue after.
            std::lock_guard lock(next.ticket->mutex);
            next.ticket->turn = true;
            next.ticket->cv.notify_one();
            return;
        }
        runTask(q->label.c_str(), next.task);
    }
    std::lock_guard lock(q->mutex);
    scheduleDrainLocked(q);
}

void releaseSerial(const std::shared_ptr<DispatchQueue::State>& q) {
    std::lock_guard lock(q->mutex);
    if (q->tasks.empty())
        q->owned = false;
    else
        scheduleDrainLocked(q);
}

void submit(const std::shared_ptr<DispatchQueue::State>& q, std::function<void()> task) {
    switch (q->kind) {
    case DispatchQueue::Kind::Main:
        RunLoop::main().post([q, task = std::move(task)] {
            CurrentQueueScope scope(q.get());
            runTask("the main queue", task);
        });
        break;
    case DispatchQueue::Kind::Concurrent:
        ThreadPool::instance().submit(q->qos, [q, task = std::move(task)] {
            CurrentQueueScope scope(q.get());
            runTask(q->label.c_str(), task);
        });
        break;
    case DispatchQueue::Kind::Serial: {
        std::lock_guard lock(q->mutex);
        q->tasks.push_back(SerialTask{std::move(task), nullptr});
        if (!q->owned) {
            q->owned = true;
            scheduleDrainLocked(q);
        }
        break;
    }
    }
}

std::shared_ptr<DispatchQueue::State> makeState(DispatchQueue::Kind kind, std::string label,
                                                QoS qos) {
    auto s = std::make_shared<DispatchQueue::State>();
    s->kind = kind;
    s->label = std::move(label);
    s->qos = qos;
    return s;
}

const char* qosLabel(QoS qos) {
    switch (qos) {
    case QoS::Background: return "global.background";
    case QoS::Utility: return "global.utility";
    case QoS::Default: return "global.default";
    case QoS::UserInitiated: return "global.user-initiated";
    case QoS::UserInteractive: return "global.user-interactive";
    }
    return "global";
}

}  // namespace

DispatchQueue::DispatchQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}
DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label, QoS qos) {
    return std::shared_ptr<DispatchQueue>(
        new DispatchQueue(makeState(Kind::Serial, std::move(label), qos)));
}

DispatchQueue& DispatchQueue::global(QoS qos) {
    static std::array<std::unique_ptr<DispatchQueue>, 5> queues = [] {
        std::array<std::unique_ptr<DispatchQueue>, 5> qs;
        for (std::size_t i = 0; i < qs.size(); ++i) {
            const auto q = static_cast<QoS>(i);
            qs[i].reset(new DispatchQueue(makeState(Kind::Concurrent, qosLabel(q), q)));
        }
        return qs;
    }();
    const auto i = static_cast<std::size_t>(qos);
    return *queues[i < queues.size() ? i : static_cast<std::size_t>(QoS::Default)];
}

DispatchQueue& DispatchQueue::mainQueue() {
    static DispatchQueue queue(makeState(Kind::Main, "main", QoS::UserInteractive));
    return queue;
}

const std::string& DispatchQueue::label() const { return state_->label; }
DispatchQueue::Kind DispatchQueue::kind() const { return state_->kind; }
QoS DispatchQueue::qos() const { return state_->qos; }

bool DispatchQueue::isCurrent() const {
    if (tlsCurrentQueue == state_.get()) return true;
    // Main-loop work that did not come through the main queue (timers, frames) is on it too.
    return state_->kind == Kind::Main && tlsCurrentQueue == nullptr && RunLoop::main().isLoopThread();
}

void DispatchQueue::async(std::function<void()> task) {
    if (task) submit(state_, std::move(task));
}

void DispatchQueue::async(std::shared_ptr<DispatchWorkItem> item) {
    if (item) submit(state_, [item] { item->perform(); });
}

void DispatchQueue::sync(const std::function<void()>& task) {
    if (!task) return;
    const auto& q = state_;
    switch (q->kind) {
    case Kind::Concurrent: {
        CurrentQueueScope scope(q.get());
        runTask(q->label.c_str(), task);
        return;
    }
    case Kind::Main: {
        if (RunLoop::main().isLoopThread()) {
            CurrentQueueScope scope(q.get());
            runTask("the main queue", task);
            return;
        }
        // The guard signals the caller when the posted task is done, and also if the loop
        // drops it unrun (a reset), so the caller never waits forever.
        struct MainSyncGuard {
            std::shared_ptr<SyncTicket> ticket = std::make_shared<SyncTicket>();
            bool ran = false;
            ~MainSyncGuard() {
                if (!ran) logLine("dispatch: the main loop dropped a sync task before running it");
                auto& pool = ThreadPool::instance();
                {
                    std::lock_guard lock(pool.mutex);
                    --pool.mainSyncWaiters;
                }
                std::lock_guard lock(ticket->mutex);
                ticket->turn = true;
                ticket->cv.notify_one();
            }
        };
        auto guard = std::make_shared<MainSyncGuard>();
        auto ticket = guard->ticket;
        {
            // Counted before the post lands, under the pool's lock, so a main thread blocked
            // in waitForBackgroundWork sees the request and serves it.
            auto& pool = ThreadPool::instance();
            std::lock_guard lock(pool.mutex);
            ++pool.mainSyncWaiters;
            RunLoop::main().post([q, g = std::move(guard), &task] {
                CurrentQueueScope scope(q.get());
                runTask("the main queue", task);
                g->ran = true;
            });
            pool.idle.notify_all();
        }
        std::unique_lock lock(ticket->mutex);
        ticket->cv.wait(lock, [&] { return ticket->turn; });
        return;
    }
    case Kind::Serial: {
        if (tlsCurrentQueue == q.get()) {
            // Waiting for our own queue would never end; the caller already has it.
            CurrentQueueScope scope(q.get());
            runTask(q->label.c_str(), task);
            return;
        }
        std::shared_ptr<SyncTicket> ticket;
        {
            std::lock_guard lock(q->mutex);
            if (!q->owned) {
                q->owned = true;
            } else {
                ticket = std::make_shared<SyncTicket>();
                q->tasks.push_back(SerialTask{{}, ticket});
            }
        }
        if (ticket) {
            std::unique_lock lock(ticket->mutex);
            ticket->cv.wait(lock, [&] { return ticket->turn; });
        }
        {
            CurrentQueueScope scope(q.get());
            runTask(q->label.c_str(), task);
        }
        releaseSerial(q);
        return;
    }
    }
}

void DispatchQueue::asyncAfter(double delay, std::function<void()> task) {
    if (!task) return;
    if (!(delay >= 0)) delay = 0;
    auto q = state_;
    RunLoop& loop = RunLoop::main();
    if (q->kind == Kind::Main) {
        loop.performAfter(delay, &kAfterTarget, [q, task = std::move(task)] {
            CurrentQueueScope scope(q.get());
            runTask("the main queue", task);
        });
    } else if (loop.usesVirtualClock()) {
        // Tests move time by hand: the delay runs on the main loop's clock, then the task goes
        // to its own queue.
        loop.performAfter(delay, &kAfterTarget,
                          [q, task = std::move(task)]() mutable { submit(q, std::move(task)); });
    } else {
        DelayThread::instance().schedule(
            delay, [q, task = std::move(task)]() mutable { submit(q, std::move(task)); });
    }
}

void DispatchQueue::asyncAfter(double delay, std::shared_ptr<DispatchWorkItem> item) {
    if (item) asyncAfter(delay, [item] { item->perform(); });
}

void waitForBackgroundWork() {
    if (tlsIsPoolWorker) {
        // A pool task waiting for the pool to be idle would wait for itself forever.
        logLine("dispatch: waitForBackgroundWork called from a background task; not waiting");
        return;
    }
    auto& pool = ThreadPool::instance();
    const bool onMainLoop = RunLoop::main().isLoopThread();
    std::unique_lock lock(pool.mutex);
    for (;;) {
        if (pool.queued == 0 && pool.running == 0) return;
        if (onMainLoop && pool.mainSyncWaiters > 0) {
            lock.unlock();
            RunLoop::main().runUntilIdle();
            lock.lock();
            continue;
        }
        pool.idle.wait(lock);
    }
}

}  // namespace qvx
