/*
 * Exercises serial, global and main queues, work items, delays and the wait for background work.
 * Tasks record what they did in test locals captured by reference, so background work must be
 * drained before those locals are read or go out of scope. Two helpers built on a mutex and a
 * condition variable force the interleavings: one makes tasks meet, the other holds a queue back.
 * Plain main-queue tasks and delays wait until the test runs or advances the main loop, whose
 * clock is reset to 0 for each test.
 */
#include "platform/foundation/Dispatch.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace qvx {
namespace {

// A meeting point for N tasks. wait() answers whether all N arrived; the bound only keeps a
// broken pool from hanging the test run, it is not a measurement.
class Rendezvous {
public:
    explicit Rendezvous(int n) : n_(n) {}
    // The predicate rechecks the count under the lock, so an early arrival is not lost. With n = 2
    // the first task sleeps at 1; the second raises the count to 2, returns true at once and wakes
    // the first.
    bool arriveAndWait() {
        std::unique_lock lock(m_);
        ++arrived_;
        cv_.notify_all();
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= n_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int n_;
    int arrived_ = 0;
};

// Holds a queue's tasks back until opened.
class Gate {
public:
    void wait() {
        std::unique_lock lock(m_);
        // The flag decides, not the notification, so a wait that begins after open() returns at
        // once.
        cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() { RunLoop::resetMainForTesting(0); }
    ~DispatchTest() override {
        // Work must end before the loop is reset, or a late task could post into the next test's
        // loop. The test body's locals are already gone here, so this drain comes too late for
        // tasks that captured them.
        waitForBackgroundWork();
        RunLoop::resetMainForTesting(0);
    }
};

TEST_F(DispatchTest, SerialQueueRunsTasksOneAtATimeInSubmissionOrder) {
    auto queue = DispatchQueue::makeSerial("drawingQueue");
    std::vector<int> order;  // touched only by the queue's tasks: the queue is the lock
    std::atomic<int> inside{0}, maxInside{0};
    for (int i = 0; i < 500; ++i)
        queue->async([&, i] {
            const int now = ++inside;
            int seen = maxInside.load();
            // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
            // once this value is stored or another task has stored one at least as high. Two
            // overlapping tasks would leave a 2.
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            order.push_back(i);
            --inside;
        });
    queue.reset();  // pending tasks keep the queue alive
    waitForBackgroundWork();
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxInside.load(), 1);
}

TEST_F(DispatchTest, SerialSyncWaitsForEarlierTasksAndRunsInlineFromInsideTheQueue) {
    auto queue = DispatchQueue::makeSerial("q");
    Gate gate;
    std::vector<int> order;
    // Blocks on the gate so that task 2 queues up behind it. Whether the gate opens before or
    // after sync() is entered, the order has to be 1, 2, 3.
    queue->async([&] { gate.wait(); order.push_back(1); });
    queue->async([&] { order.push_back(2); });
    // A separate thread has to open the gate, because this one is about to block in sync().
    std::thread opener([&] { gate.open(); });
    bool nestedRan = false;
    queue->sync([&] {
        order.push_back(3);
        EXPECT_TRUE(queue->isCurrent());
        queue->sync([&] { nestedRan = true; });  // would deadlock if it waited for itself
    });
    opener.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(nestedRan);
    EXPECT_FALSE(queue->isCurrent());

    queue->async([&] { order.push_back(4); });  // the queue works on after a sync
    queue->sync([&] { order.push_back(5); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DispatchTest, GlobalQueueRunsTasksInParallel) {
    // With a single worker the first task would time out alone and the second would then count as
    // the second arrival, leaving met at 1.
    Rendezvous meet(2);
    std::atomic<int> met{0};
    for (int i = 0; i < 2; ++i)
        DispatchQueue::global().async([&] {
            if (meet.arriveAndWait()) ++met;  // needs the other task running at the same time
        });
    waitForBackgroundWork();
    EXPECT_EQ(met.load(), 2);
}

TEST_F(DispatchTest, CancelledWorkItemNeverRunsAndAnItemRunsAtMostOnce) {
    auto queue = DispatchQueue::makeSerial("q");
    Gate gate;
    std::atomic<int> runs{0};
    // Keeps the serial queue busy, so cancel() is certain to come before the cancelled item's
    // turn.
    queue->async([&] { gate.wait(); });
    // The weight of 100 tells the two failures apart: a cancelled item that ran gives 101, a
    // double run of the other gives 2.
    auto cancelled = DispatchWorkItem::make([&] { runs += 100; });
    auto twice = DispatchWorkItem::make([&] { ++runs; });
    queue->async(cancelled);
    queue->async(twice);
    // The same item sits in two queues; whichever reaches it first runs it, and the other must
    // pass over it.
    DispatchQueue::global().async(twice);
    cancelled->cancel();
    gate.open();
    waitForBackgroundWork();
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_FALSE(cancelled->hasRun());
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(DispatchTest, AfterDelayFollowsTheVirtualClock) {
    auto queue = DispatchQueue::makeSerial("q");
    std::atomic<int> background{0};
    std::vector<double> mainTimes;
    queue->asyncAfter(2.0, [&] { ++background; });
    DispatchQueue::mainQueue().asyncAfter(0.25, [&] { mainTimes.push_back(RunLoop::main().now()); });
    auto item = DispatchWorkItem::make([&] { mainTimes.push_back(-1); });
    DispatchQueue::mainQueue().asyncAfter(1.0, item);
    item->cancel();

    // At 1.9 the main task due at 0.25 has fired and the time of the cancelled item, 1.0, has gone
    // by, while the task due at 2.0 still waits.
    RunLoop::main().advanceBy(1.9);
    waitForBackgroundWork();
    EXPECT_EQ(background.load(), 0);
    EXPECT_EQ(mainTimes, (std::vector<double>{0.25}));
    // The clock reaches 2.0 and releases the delayed task to its own queue, so the background wait
    // must follow before the count is read.
    RunLoop::main().advanceBy(0.1);
    waitForBackgroundWork();
    EXPECT_EQ(background.load(), 1);
    EXPECT_EQ(mainTimes, (std::vector<double>{0.25}));
}

TEST_F(DispatchTest, MainQueueRunsOnTheMainLoopInOrder) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) DispatchQueue::mainQueue().async([&, i] { order.push_back(i); });
    DispatchQueue::global().async([&] {
        DispatchQueue::mainQueue().async([&] {
            EXPECT_TRUE(DispatchQueue::mainQueue().isCurrent());
            order.push_back(5);
        });
    });
    waitForBackgroundWork();
    EXPECT_TRUE(order.empty());  // nothing runs until the loop does
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    bool inline_ = false;
    DispatchQueue::mainQueue().sync([&] { inline_ = true; });  // on the main thread: at once
    EXPECT_TRUE(inline_);
}

TEST_F(DispatchTest, BackgroundSyncToTheMainQueueDoesNotDeadlockAWaitingMainThread) {
    std::atomic<int> value{0};
    DispatchQueue::global().async([&] {
        // The worker blocks here until the main thread runs the inner task, while the main thread
        // is itself waiting for the worker. The wait therefore has to serve such calls.
        DispatchQueue::mainQueue().sync([&] {
            EXPECT_TRUE(RunLoop::main().isLoopThread());
            value = 1;
        });
        value = value + 1;
    });
    waitForBackgroundWork();
    // The order of the steps shows in the result: an increment that ran before the inner
    // assignment would leave 1.
    EXPECT_EQ(value.load(), 2);
}

TEST_F(DispatchTest, WaitingForBackgroundWorkFromABackgroundTaskReturnsInsteadOfHanging) {
    std::atomic<bool> returned{false};
    DispatchQueue::global().async([&] {
        // The calling task is itself part of the background work, so a wait for all of it could
        // never end.
        waitForBackgroundWork();
        returned = true;
    });
    waitForBackgroundWork();
    EXPECT_TRUE(returned.load());
}

TEST_F(DispatchTest, ThrowingTaskIsLoggedAndTheQueueGoesOn) {
    auto queue = DispatchQueue::makeSerial("q");
    std::atomic<bool> after{false};
    // An exception that escaped a worker thread would end the process, so it has to be caught
    // around the task.
    queue->async([] { throw std::runtime_error("boom"); });
    queue->async([&] { after = true; });
    waitForBackgroundWork();
    EXPECT_TRUE(after.load());
}

}  // namespace
}  // namespace qvx
