/*
 * Checks who hears a posted notification, in which order and on which thread, and how long an
 * observer stays registered. Each addObserver call returns a token that owns the registration, so
 * the tests keep tokens in local variables and end observation by destroying, resetting or
 * replacing them. Callbacks write to a log or counter that is compared after post, which works
 * because delivery is finished when post returns.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvx {
namespace {

TEST(NotificationCenter, DeliversToMatchingObserversInOrderWithObjectAndUserInfo) {
    NotificationCenter center;
    std::vector<std::string> log;
    auto a = center.addObserver("Ping", [&](const Notification& n) {
        log.push_back("a:" + n.name + ":" + std::to_string(std::any_cast<int>(n.object)) + ":" +
                      std::any_cast<std::string>(n.userInfo.at("k")));
    });
    auto other = center.addObserver("Pong", [&](const Notification&) { log.push_back("pong"); });
    // An empty name observes every notification, and it takes its turn in registration order,
    // between a and b.
    auto all = center.addObserver("", [&](const Notification& n) { log.push_back("all:" + n.name); });
    auto b = center.addObserver("Ping", [&](const Notification&) { log.push_back("b"); });

    center.post("Ping", 7, {{"k", std::string("v")}});
    EXPECT_EQ(log, (std::vector<std::string>{"a:Ping:7:v", "all:Ping", "b"}));
    // Counts a and b; the observer registered for all names is left out.
    EXPECT_EQ(center.observerCount("Ping"), 2u);
}

TEST(NotificationCenter, TokenEndsObservationWhenDestroyedResetOrReplaced) {
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver("N", [&](const Notification&) { ++calls; });
        // Moving hands over the registration, so the end of this block removes the observer once,
        // through moved.
        ObserverToken moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        EXPECT_TRUE(moved.isActive());
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(calls, 1);

    auto t = center.addObserver("N", [&](const Notification&) { ++calls; });
    t = center.addObserver("N", [&](const Notification&) { calls += 10; });  // old one removed
    center.post("N");
    // 1 from before plus 10 from the new observer; if the replaced one were still registered, this
    // would be 12.
    EXPECT_EQ(calls, 11);
    t.reset();
    center.post("N");
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(center.observerCount("N"), 0u);
}

TEST(NotificationCenter, TokenMayOutliveItsCentre) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("N", [](const Notification&) {});
    }
    // The centre's destruction ends the registration, and the token can tell without reaching the
    // centre.
    EXPECT_FALSE(token.isActive());
    token.reset();  // must not touch the destroyed centre
}

TEST(NotificationCenter, ChangesDuringAPostAreSafeAndRemovedObserversAreSkipped) {
    NotificationCenter center;
    std::vector<std::string> log;
    // Declared ahead of the callbacks because they capture these tokens by reference and reset or
    // assign them during a post.
    ObserverToken second, self, added;
    auto first = center.addObserver("N", [&](const Notification&) {
        log.push_back("first");
        second.reset();  // removed during the post: not called afterwards
        // Adds once; without the test each post would replace the observer with a fresh one.
        if (!added)
            added = center.addObserver("N", [&](const Notification&) { log.push_back("added"); });
    });
    second = center.addObserver("N", [&](const Notification&) { log.push_back("second"); });
    self = center.addObserver("N", [&](const Notification&) {
        log.push_back("self");
        self.reset();  // an observer removing itself from inside its own callback
    });

    center.post("N");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "self"}));  // "added" first hears the next post
    log.clear();
    center.post("N");
    // second and self are gone, and added now takes part because it was registered before this
    // post began.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

TEST(NotificationCenter, PostFromAnotherThreadIsDeliveredSynchronouslyOnThatThread) {
    NotificationCenter center;
    std::optional<std::thread::id> seenOn;
    auto token = center.addObserver("N", [&](const Notification&) { seenOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.post("N");
        EXPECT_TRUE(seenOn.has_value());  // delivered before post() returned
    });
    // Joining also makes it valid to read seenOn and poster here, both written by the other
    // thread.
    t.join();
    ASSERT_TRUE(seenOn);
    EXPECT_EQ(*seenOn, poster);
}

}  // namespace
}  // namespace qvx
