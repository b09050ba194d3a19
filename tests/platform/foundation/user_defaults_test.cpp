/*
 * Exercises a persistent settings store through its shared instance: loosely typed reads, saving
 * and reloading, change posts, merging with edits made outside, damaged files, failed writes and
 * threads. The fixture gives a test its own temporary home, reloads the store from it and counts
 * the change posts it observes. Writes act on memory first, synchronize carries them to the
 * property list file, and restart builds the store again from that file. Posts are delivered while
 * the main loop runs, so a test serves the loop before it expects one. The last test covers the
 * text form of rectangles and needs no store.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace qvx {
namespace {

Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }

// Member order matters here: home_ is declared first, so the temporary home exists before the
// constructor body reloads the store, and it is destroyed last. token_ is declared last and so
// goes first, before the counter and callback that the observer uses.
class UserDefaultsTest : public ::testing::Test {
protected:
    UserDefaultsTest() {
        RunLoop::resetMainForTesting(0);
        UserDefaults::resetStandardForTesting();  // reads the fresh, empty home
        token_ = NotificationCenter::defaultCenter().addObserver(
            kUserDefaultsDidChangeNotification, [this](const Notification& n) {
                ++notifications;
                // any_cast needs the exact type, so the post must carry a plain UserDefaults
                // pointer; a pointer to const would throw instead of comparing.
                EXPECT_EQ(std::any_cast<UserDefaults*>(n.object), &defaults());
                // Most tests leave onChange empty, and calling an empty std::function throws.
                if (onChange) onChange();
            });
    }
    ~UserDefaultsTest() override { RunLoop::resetMainForTesting(0); }

    // Looked up on every use, so that no test holds a reference across restart().
    static UserDefaults& defaults() { return UserDefaults::standard(); }
    std::filesystem::path file() const { return home_.path() / "Preferences" / "defaults.plist"; }
    // Does not synchronize first, so changes still held only in memory are dropped, much as if the
    // process had been killed.
    static void restart() { UserDefaults::resetStandardForTesting(); }

    test::TempHome home_;
    int notifications = 0;
    std::function<void()> onChange;

private:
    ObserverToken token_;
};

TEST_F(UserDefaultsTest, ReadsAreLooselyTyped) {
    struct Case {
        const char* key;
        DefaultsValue stored;
        bool asBool;
        std::int64_t asInteger;
        float asFloat;
        double asDouble;
    };
    // Numbers convert, text and bytes do not. Fractions are cut toward zero, so -2.75 reads as -2
    // and 0.1 as 0, yet 0.1 is still true because the bool test looks at the unconverted value.
    // 1e300 is clamped to the largest 64-bit integer and becomes infinity as a float. The float
    // 0.1f widens to 0.10000000149011612, not to 0.1.
    const Case cases[] = {
        {"yes", true, true, 1, 1.0f, 1.0},
        {"no", false, false, 0, 0.0f, 0.0},
        {"two", std::int64_t{2}, true, 2, 2.0f, 2.0},
        {"zero", std::int64_t{0}, false, 0, 0.0f, 0.0},
        {"negative", std::int64_t{-3}, true, -3, -3.0f, -3.0},
        {"float", 0.1f, true, 0, 0.1f, 0.10000000149011612},
        {"double", 0.1, true, 0, 0.1f, 0.1},
        {"truncates", -2.75, true, -2, -2.75f, -2.75},
        {"huge", 1e300, true, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<float>::infinity(), 1e300},
        {"numeric string", std::string("5"), false, 0, 0.0f, 0.0},
        {"data", bytesOf("x"), false, 0, 0.0f, 0.0},
    };
    for (const auto& c : cases) defaults().setValue(c.key, c.stored);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(defaults().objectIsPresent(c.key));  // a stored NO is present
        EXPECT_EQ(defaults().boolForKey(c.key), c.asBool);
        EXPECT_EQ(defaults().integerForKey(c.key), c.asInteger);
        EXPECT_EQ(defaults().floatForKey(c.key), c.asFloat);
        EXPECT_EQ(defaults().doubleForKey(c.key), c.asDouble);
    }
    EXPECT_EQ(defaults().stringForKey("numeric string"), "5");
    // Typed getters for text do not format numbers: the stored integer 2 gives no string at all.
    EXPECT_EQ(defaults().stringForKey("two"), std::nullopt);
    EXPECT_EQ(defaults().dataForKey("data"), bytesOf("x"));

    EXPECT_FALSE(defaults().objectIsPresent("absent"));
    EXPECT_FALSE(defaults().boolForKey("absent"));
    // An absent key reads the same as a stored zero, so only objectIsPresent can tell the two
    // apart; getters without a natural zero, such as the one for rects, return nullopt.
    EXPECT_EQ(defaults().integerForKey("absent"), 0);
    EXPECT_EQ(defaults().rectForKey("absent"), std::nullopt);
    defaults().removeObjectForKey("no");
    EXPECT_FALSE(defaults().objectIsPresent("no"));
}

TEST_F(UserDefaultsTest, ValuesSurviveARestartOnlyAfterSynchronize) {
    defaults().setBool("POINTILLISM_SHADER", false);
    restart();
    EXPECT_FALSE(defaults().objectIsPresent("POINTILLISM_SHADER"));  // never written

    defaults().setBool("POINTILLISM_SHADER", false);
    defaults().setInteger("reset_help_hints", -2);
    // The smallest 64-bit integer has a magnitude one above the largest positive value, so a
    // reader that parses the digits first and negates afterwards would overflow.
    defaults().setInteger("big", std::numeric_limits<std::int64_t>::min());
    defaults().setFloat("ACTIVE_PENCIL_RADIUS", 0.1f);
    defaults().setDouble("MIN_TOUCH_RADIUS", 0.1);
    // Quotes and a two-byte UTF-8 character check that text is escaped and encoded without loss.
    defaults().setString("name", "pencil \"2B\" \xc3\xa9");
    // The leading zero byte would cut the data short if it were ever handled as a C string.
    defaults().setData("blob", Data{0, 1, 2, 255});
    defaults().setRect("HINT_FRAME", makeRect(10.5, -20, 300, 1e-3));
    // A stored null rect must stay distinct from a missing key: it reads back as a present value
    // whose isNull() is true.
    defaults().setRect("null", Rect::null());
    ASSERT_TRUE(defaults().synchronize());
    defaults().setBool("late", true);  // after the last synchronize: lost at the restart
    restart();

    EXPECT_TRUE(defaults().objectIsPresent("POINTILLISM_SHADER"));
    EXPECT_FALSE(defaults().boolForKey("POINTILLISM_SHADER"));
    EXPECT_EQ(defaults().integerForKey("reset_help_hints"), -2);
    EXPECT_EQ(defaults().integerForKey("big"), std::numeric_limits<std::int64_t>::min());
    // The widened value shows that the file kept the float exactly; rounding it to the decimal 0.1
    // on the way would give a different double.
    EXPECT_EQ(defaults().doubleForKey("ACTIVE_PENCIL_RADIUS"), 0.10000000149011612);
    EXPECT_EQ(defaults().floatForKey("MIN_TOUCH_RADIUS"), 0.1f);
    EXPECT_EQ(defaults().doubleForKey("MIN_TOUCH_RADIUS"), 0.1);
    EXPECT_EQ(defaults().stringForKey("name"), "pencil \"2B\" \xc3\xa9");
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(defaults().dataForKey("blob"), (Data{0, 1, 2, 255}));
    EXPECT_EQ(defaults().rectForKey("HINT_FRAME"), makeRect(10.5, -20, 300, 1e-3));
    ASSERT_TRUE(defaults().rectForKey("null"));
    EXPECT_TRUE(defaults().rectForKey("null")->isNull());
    EXPECT_FALSE(defaults().objectIsPresent("late"));
    EXPECT_EQ(notifications, 0);  // reading the file at start is not a change
}

TEST_F(UserDefaultsTest, InsideChangesNotifyOnceOnTheMainLoopAndHandlerWritesDoNotRecurse) {
    defaults().setBool("a", true);
    defaults().setBool("b", true);
    EXPECT_EQ(notifications, 0);  // never synchronously from the write
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(notifications, 1);  // both changes in one post

    // Neither writing an equal value nor removing a missing key counts as a change, and the
    // handler below relies on this to come to rest.
    defaults().setBool("a", true);  // the value already stored
    defaults().removeObjectForKey("absent");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(notifications, 1);

    // The pattern of the change handlers: synchronize, then re-read and write back under the
    // store's lock. The write-back changes a value once, so it causes exactly one more post.
    int handled = 0;
    onChange = [&] {
        ++handled;
        defaults().synchronize();
        // The store's own getters and setters are called while this guard is held, and a second
        // guard is taken on the same thread, so the lock has to be recursive.
        std::lock_guard lock(defaults().lock());
        if (defaults().boolForKey("use_legacy_pencil")) {
            std::lock_guard again(defaults().lock());  // recursive
            defaults().setBool("POINTILLISM_SHADER", false);
            defaults().setBool("INTERSTROKE_SHADING", true);
        }
    };
    defaults().setBool("use_legacy_pencil", true);
    RunLoop::main().runUntilIdle();
    // The first post comes from use_legacy_pencil; its handler writes two keys, which share a
    // second post. On that second run both writes store equal values, so nothing follows: two
    // runs, and 1 + 2 = 3 posts in total.
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(notifications, 3);
    EXPECT_FALSE(defaults().boolForKey("POINTILLISM_SHADER"));
}

TEST_F(UserDefaultsTest, OutsideEditOfTheFileReachesObserversAndPendingInsideChangesWin) {
    defaults().setInteger("kept", 1);
    defaults().setInteger("removed outside", 1);
    ASSERT_TRUE(defaults().synchronize());
    defaults().setInteger("pending", 1);  // changed inside, not yet written
    // Delivers the posts caused by the setup writes, so that the count from here on covers the
    // outside edit alone.
    RunLoop::main().runUntilIdle();
    notifications = 0;

    {
        UserDefaults outside(file());  // another writer of the same file
        outside.setInteger("pending", 99);
        outside.setInteger("reset_help_hints", 2);
        outside.removeObjectForKey("removed outside");
        ASSERT_TRUE(outside.synchronize());
    }
    defaults().checkForOutsideChanges();
    RunLoop::main().runUntilIdle();
    // The added key and the removed key arrive together in one post.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(defaults().integerForKey("reset_help_hints"), 2);
    EXPECT_EQ(defaults().integerForKey("kept"), 1);
    EXPECT_FALSE(defaults().objectIsPresent("removed outside"));
    // The file says 99, but this key was changed in memory and not yet written, so the merge keeps
    // 1.
    EXPECT_EQ(defaults().integerForKey("pending"), 1);

    ASSERT_TRUE(defaults().synchronize());  // writes the merge: both sides' changes kept
    restart();
    EXPECT_EQ(defaults().integerForKey("pending"), 1);
    EXPECT_EQ(defaults().integerForKey("reset_help_hints"), 2);
}

TEST_F(UserDefaultsTest, FileMonitorNoticesAnOutsideEditWithoutBeingAsked) {
    ASSERT_TRUE(defaults().synchronize());
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict><key>focus_circle_enabled</key><true/>"
        "<key>LONG_PRESS_THRESHOLD</key><real>0.75</real></dict></plist>\n";
    const Data bytes = bytesOf(xml);  // a hand edit in the text form
    // Written past the store, so the file monitor is the only way the change can be noticed; no
    // check is requested here.
    ASSERT_TRUE(files::writeAtomically(file(), bytes));
    // The monitor's thread hands the change to the main loop; serve the loop until it arrives.
    // The bound only stops a broken monitor from hanging the run.
    for (int i = 0; i < 2000 && notifications == 0; ++i) {
        RunLoop::main().runUntilIdle();
        // 2000 rounds of 5 ms allow roughly ten seconds before the loop gives up.
        if (notifications == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(defaults().boolForKey("focus_circle_enabled"));
    EXPECT_EQ(defaults().floatForKey("LONG_PRESS_THRESHOLD"), 0.75f);
}

TEST_F(UserDefaultsTest, DamagedFileIsRefusedAndKeptAsideBeforeItIsReplaced) {
    // Begins with the binary property list signature, so looking at the header alone is not enough
    // to refuse it.
    const Data damaged = bytesOf("bplist00 this is not a property list");
    // The second text parses as a property list, but its root is an array where the store needs a
    // dictionary.
    const auto tables = {damaged, bytesOf("<plist><array><integer>1</integer></array></plist>")};
    for (const Data& bad : tables) {
        ASSERT_TRUE(files::writeAtomically(file(), bad));
        restart();
        EXPECT_TRUE(defaults().allKeys().empty());
        defaults().setBool("after", true);
        ASSERT_TRUE(defaults().synchronize());
        auto aside = files::readFile(file().string() + ".damaged");
        ASSERT_TRUE(aside);
        // The second round finds its own bytes here, so a newer damaged file takes the place of
        // the one set aside earlier.
        EXPECT_EQ(*aside, bad);
        restart();
        EXPECT_TRUE(defaults().boolForKey("after"));
    }

    // Damaged from outside while running: the values in memory stay, nothing is posted.
    RunLoop::main().runUntilIdle();
    // The loop above made changes of its own, so the count is compared with this value and not
    // with zero.
    const int before = notifications;
    ASSERT_TRUE(files::writeAtomically(file(), damaged));
    defaults().checkForOutsideChanges();
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(defaults().boolForKey("after"));
    EXPECT_EQ(notifications, before);
}

TEST_F(UserDefaultsTest, FailedWriteReportsFalseAndKeepsTheChangesPending) {
    // A regular file sits where the folder should be, which makes the write fail without depending
    // on permissions.
    const auto blocker = home_.path() / "not-a-folder";
    ASSERT_TRUE(files::writeAtomically(blocker, bytesOf("file")));
    UserDefaults store(blocker / "defaults.plist");  // its folder cannot be made
    store.setBool("x", true);
    EXPECT_FALSE(store.synchronize());
    EXPECT_TRUE(store.boolForKey("x"));
    ASSERT_TRUE(files::removeItem(blocker));
    // Nothing was set since the failure, so success here depends on the failed write not having
    // cleared the pending change. The second store then reads the file to show that the value
    // reached the disk.
    EXPECT_TRUE(store.synchronize());  // still pending, written now
    UserDefaults reread(blocker / "defaults.plist");
    EXPECT_TRUE(reread.boolForKey("x"));
}

TEST_F(UserDefaultsTest, KindsTheStoreDoesNotReadSurviveARewrite) {
    const std::string xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>list</key><array><integer>1</integer><string>two</string></array>"
        "<key>n</key><integer>4</integer></dict></plist>";
    ASSERT_TRUE(files::writeAtomically(file(), bytesOf(xml)));
    restart();
    EXPECT_TRUE(defaults().objectIsPresent("list"));
    EXPECT_EQ(defaults().integerForKey("list"), 0);
    // Changing another key forces the whole file to be written again, which is when an unsupported
    // value could get lost.
    defaults().setInteger("n", 5);
    ASSERT_TRUE(defaults().synchronize());
    restart();
    auto list = defaults().valueForKey("list");
    ASSERT_TRUE(list);
    EXPECT_TRUE(std::holds_alternative<OpaqueDefaultsValue>(*list));
    EXPECT_EQ(defaults().integerForKey("n"), 5);
}

TEST_F(UserDefaultsTest, ConcurrentReadersAndWritersAreSafe) {
    std::vector<std::thread> threads;
    // Each thread writes only its own key, so it must read back what it just stored, even while
    // the main thread is synchronizing and merging with the file.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            const std::string key = "k" + std::to_string(t);
            for (int i = 0; i < 300; ++i) {
                defaults().setInteger(key, i);
                EXPECT_EQ(defaults().integerForKey(key), i);
                (void)defaults().boolForKey("k0");
            }
        });
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(defaults().synchronize());
    for (auto& th : threads) th.join();
    // Runs after the joins, so the last value of each thread, 299, is certain to be included.
    ASSERT_TRUE(defaults().synchronize());
    restart();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(defaults().integerForKey("k" + std::to_string(t)), 299);
}

TEST(RectText, RoundTripsAndRefusesOtherText) {
    const Rect rects[] = {makeRect(0, 0, 100, 50), makeRect(-1.5, 2.25, 0.1, 1e300), Rect::null()};
    for (const Rect& r : rects) {
        const auto back = rectFromString(stringFromRect(r));
        ASSERT_TRUE(back) << stringFromRect(r);
        EXPECT_EQ(back->isNull(), r.isNull());
        // Null rects are matched through isNull() alone; the others must come back exactly equal,
        // including 0.1 and 1e300.
        if (!r.isNull()) {
            EXPECT_EQ(*back, r);
        }
    }
    EXPECT_EQ(stringFromRect(makeRect(0, 0, 100, 50)), "{{0, 0}, {100, 50}}");
    EXPECT_EQ(rectFromString(" { {1,2} ,{3, 4} } "), makeRect(1, 2, 3, 4));
    // In turn: empty text, a missing number, trailing text, a non-number, and four numbers without
    // the inner braces.
    for (const char* bad : {"", "{{1, 2}, {3}}", "{{1, 2}, {3, 4}} x", "{{a, 2}, {3, 4}}", "{1, 2, 3, 4}"})
        EXPECT_EQ(rectFromString(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qvx
