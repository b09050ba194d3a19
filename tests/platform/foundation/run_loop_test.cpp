/*
 * Drives a RunLoop through timers, delayed performs, posted tasks and frame callbacks and checks
 * what ran and when. Most tests use the fixture's loop on a virtual clock, where time moves
 * through advanceBy, so the expected times are exact and nothing sleeps. The fixture's note()
 * makes callbacks that add their name and the loop's time to a shared log. The last test runs a
 * loop on the real clock and stops it from another thread.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvx {
namespace {

using Log = std::vector<std::pair<std::string, double>>;

class RunLoopTest : public ::testing::Test {
protected:
    RunLoopTest() { loop.useVirtualClock(0); }
    RunLoop loop;
    Log log;
    // Reads the clock when the callback fires, not when it is made, so the log shows the time the
    // loop presented to it.
    auto note(std::string what) {
        return [this, what = std::move(what)] { log.emplace_back(what, loop.now()); };
    }
};

TEST_F(RunLoopTest, TimersAndPerformsFireAtTheirVirtualTimesInOrder) {
    auto oneShot = loop.scheduleTimer(0.5, false, note("timer 0.5"));
    loop.performAfter(0.25, this, note("perform 0.25"));
    loop.performAfter(1.0, this, note("perform 1.0"));
    auto sameTime = loop.scheduleTimer(0.25, false, note("timer 0.25"));  // ties: scheduling order

    loop.advanceBy(0.2);
    EXPECT_TRUE(log.empty());
    loop.advanceBy(0.05);
    EXPECT_EQ(log, (Log{{"perform 0.25", 0.25}, {"timer 0.25", 0.25}}));
    loop.advanceBy(1.0);
    // One advance from 0.25 to 1.25 passes two deadlines. Each callback sees its own due time, not
    // the end of the advance.
    EXPECT_EQ(log, (Log{{"perform 0.25", 0.25}, {"timer 0.25", 0.25}, {"timer 0.5", 0.5},
                        {"perform 1.0", 1.0}}));
    EXPECT_DOUBLE_EQ(loop.now(), 1.25);
    EXPECT_FALSE(oneShot.isValid());  // a fired one-shot timer is spent
}

TEST_F(RunLoopTest, CancelledTimersAndPerformsNeverFire) {
    // Its address serves as a second target; the value is not used.
    int other = 0;
    loop.performAfter(1, this, note("cancelled"));
    loop.performAfter(1, &other, note("other target"));
    loop.performAfter(2, this, note("cancelled too"));
    // Drops the performs of this target at 1 and at 2, and leaves the one for the other target.
    loop.cancelPerforms(this);
    EXPECT_EQ(loop.pendingPerforms(this), 0u);
    EXPECT_EQ(loop.pendingPerforms(&other), 1u);

    auto invalidated = loop.scheduleTimer(1, false, note("invalidated"));
    invalidated.invalidate();
    { auto dropped = loop.scheduleTimer(1, true, note("dropped handle")); }

    // Cancelled by a callback that fires earlier at the same time.
    TimerHandle later;
    // Scheduled ahead of the two below for the same time 3, so it runs first and cancels both when
    // they are already due. It captures later by reference because the handle is assigned
    // afterwards.
    loop.performAfter(3, &other, [&] { later.invalidate(); loop.cancelPerforms(this); });
    later = loop.scheduleTimer(3, false, note("cancelled in flight"));
    loop.performAfter(3, this, note("perform cancelled in flight"));

    loop.advanceBy(10);
    EXPECT_EQ(log, (Log{{"other target", 1}}));
}

TEST_F(RunLoopTest, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
    int fires = 0;
    TimerHandle timer;
    // The callback uses timer by reference, so the handle has to be declared before the timer is
    // scheduled.
    timer = loop.scheduleTimer(0.1, true, [&] {
        ++fires;
        if (fires == 25) timer.invalidate();  // from inside its own callback
    });
    loop.advanceBy(1.0);
    EXPECT_EQ(fires, 10);
    // 0.1 has no exact binary form, so ten additions need not land exactly on 2.0; the twentieth
    // firing must still happen.
    for (int i = 0; i < 10; ++i) loop.advanceBy(0.1);  // sums that miss 2.0 by a bit still reach it
    EXPECT_EQ(fires, 20);
    EXPECT_TRUE(timer.isValid());
    // Enough time for fifty more firings, but the callback invalidates the timer at the 25th.
    loop.advanceBy(5);
    EXPECT_EQ(fires, 25);
    EXPECT_FALSE(timer.isValid());
}

TEST_F(RunLoopTest, WorkScheduledByCallbacksRunsInTheSameAdvanceAtItsTime) {
    loop.performAfter(1, this, [&] {
        note("first")();
        loop.performAfter(0, this, note("zero delay"));
        loop.performAfter(0.5, this, note("half later"));
        loop.post(note("posted"));
    });
    loop.advanceBy(2);
    // The posted task runs before the zero-delay perform although it was requested last. The
    // half-second delay counts from the callback's time, 1, and not from the end of the advance,
    // 2.
    EXPECT_EQ(log, (Log{{"first", 1}, {"posted", 1}, {"zero delay", 1}, {"half later", 1.5}}));
}

TEST_F(RunLoopTest, PostsRunInFifoOrderIncludingPostsFromOtherThreads) {
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) loop.post([&, i] { order.push_back(i); });
    // The inner post is made while the queue is being run, so 99 lands behind the 3 queued below,
    // and runUntilIdle has to go on until it has run too.
    loop.post([&] { loop.post([&] { order.push_back(99); }); });  // after those already queued
    loop.post([&] { order.push_back(3); });
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 99}));

    // Needs no lock: the threads only post, and the tasks that touch it run on this thread after
    // the join.
    std::vector<std::pair<int, int>> fromThreads;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) loop.post([&, t, i] { fromThreads.emplace_back(t, i); });
        });
    for (auto& th : threads) th.join();
    loop.runUntilIdle();
    ASSERT_EQ(fromThreads.size(), 800u);
    // Holds the number expected next from each thread. The threads may interleave freely, but each
    // one's own numbers must come as 0, 1, 2 and so on.
    std::vector<int> next(4, 0);
    for (auto [t, i] : fromThreads) EXPECT_EQ(i, next[t]++);  // each thread's order is kept
}

TEST_F(RunLoopTest, FramesStepAtTheFrameIntervalWhileCallbacksAreRegistered) {
    loop.setFrameInterval(0.25);
    std::vector<double> a, b;
    auto ta = loop.addFrameCallback([&](double ts) { a.push_back(ts); });
    auto tb = loop.addFrameCallback([&](double ts) {
        b.push_back(ts);
        // At the second frame, 0.5, the first callback has already run, so a ends with two entries
        // while b goes on.
        if (b.size() == 2) ta.reset();  // removal takes effect from the next frame
    });
    loop.performAfter(0.5, this, note("perform before frame"));
    loop.advanceBy(1.0);
    EXPECT_EQ(a, (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(b, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(log, (Log{{"perform before frame", 0.5}}));

    tb.reset();
    EXPECT_FALSE(loop.hasFrameCallbacks());
    // With the perform done and no frame callbacks left, nothing remains for the loop to wait for.
    EXPECT_EQ(loop.nextDeadline(), std::nullopt);

    // A host that drives frames itself: the loop steps none and fireFrame() delivers them.
    auto tc = loop.addFrameCallback([&](double ts) { b.push_back(ts); });
    loop.setFramesDrivenExternally(true);
    loop.advanceBy(1.0);
    EXPECT_EQ(b.size(), 4u);
    // The given time is passed on as it is, although the loop's own clock stands at 2.
    loop.fireFrame(42.0);
    EXPECT_EQ(b.back(), 42.0);
}

TEST_F(RunLoopTest, HostLoopHooksReportTheNextDeadlineAndRunWhatIsDue) {
    EXPECT_EQ(loop.nextDeadline(), std::nullopt);
    loop.performAfter(2, this, note("perform"));
    EXPECT_EQ(loop.nextDeadline(), 2.0);
    int wakeUps = 0;
    loop.setWakeUpHandler([&] { ++wakeUps; });
    loop.post(note("posted"));
    EXPECT_EQ(wakeUps, 1);
    // On this virtual clock now is still 0, so due at once reads as 0.0.
    EXPECT_EQ(loop.nextDeadline(), 0.0);  // posted work is due now
    // Runs what is due without moving the clock.
    loop.runDue();
    EXPECT_EQ(log, (Log{{"posted", 0}}));  // the perform is not due yet
    loop.advanceBy(2);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(RunLoopTest, ThrowingTaskIsLoggedAndTheLoopGoesOn) {
    loop.post([] { throw std::runtime_error("boom"); });
    loop.post(note("after"));
    // Throws an int, so the loop has to catch more than std::exception. The timer fires at 1 and
    // again at 2 within the advance.
    auto timer = loop.scheduleTimer(1, true, [] { throw 1; });
    loop.advanceBy(2.5);
    EXPECT_EQ(log, (Log{{"after", 0}}));
    EXPECT_TRUE(timer.isValid());
}

TEST_F(RunLoopTest, MainLoopResetDropsPendingWorkAndOldHandlesStayHarmless) {
    RunLoop::resetMainForTesting(5);
    // This reference is used again after the second reset, so the reset has to empty the main loop
    // in place.
    RunLoop& main = RunLoop::main();
    bool ran = false;
    main.post([&] { ran = true; });
    auto timer = main.scheduleTimer(1, false, [&] { ran = true; });
    auto frame = main.addFrameCallback([&](double) { ran = true; });
    RunLoop::resetMainForTesting(0);
    EXPECT_FALSE(timer.isValid());
    EXPECT_FALSE(frame.isActive());
    main.advanceBy(10);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(main.usesVirtualClock());
    // 10 and not 15: the second reset also set the clock back, from 5 to 0.
    EXPECT_DOUBLE_EQ(main.now(), 10);
    EXPECT_TRUE(main.isLoopThread());
}

TEST(RunLoopRealClock, RunServesTimersAndPostsFromOtherThreadsUntilStopped) {
    RunLoop loop;  // real clock
    ASSERT_FALSE(loop.usesVirtualClock());
    int fires = 0;
    // Lives outside the callback so that it can be joined once run() has returned.
    std::thread stopper;
    auto timer = loop.scheduleTimer(0.001, true, [&] {
        // Equality matters: the timer may fire again before the stop arrives, and assigning to a
        // thread that is still joinable would end the program.
        if (++fires == 3) {
            // Stop from another thread, through a post that has to wake the sleeping loop.
            stopper = std::thread([&] { loop.post([&] { loop.stop(); }); });
        }
    });
    loop.run();
    stopper.join();
    // At least three, since more firings can fit in before the posted stop is run.
    EXPECT_GE(fires, 3);
    const double before = loop.now();
    loop.runFor(0.01);
    EXPECT_GE(loop.now(), before);  // the real clock never goes back
}

}  // namespace
}  // namespace qvx
