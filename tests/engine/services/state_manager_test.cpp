/*
 * Tests the process-wide state manager: which state changes it accepts, which mode notifications
 * it posts, its one-slot push and pop, and the values shared through it. The fixture subscribes to
 * both mode notifications, so a post lands in heard_ together with the state read at that moment.
 * Transition tests first put the singleton in a start state with startIn, which drops whatever
 * that caused, then change the state and compare the answer, the new state and heard_.
 */
#include "ServicesFixture.h"

#include "engine/services/NotificationNames.h"
#include "engine/services/QuorvixStateManager.h"
#include "platform/foundation/NotificationCenter.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qvx {
namespace {

using test::ServicesTest;

// Records the mode announcements with the state the manager still had when each was posted.
class StateManagerTest : public ServicesTest {
protected:
    struct Announcement {
        std::string name;
        QVXState stateAtPost;
        const QuorvixStateManager* object;
    };

    StateManagerTest() {
        for (const char* name : {notifications::kEnterGalleryMode, notifications::kEnterDrawingMode}) {
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& n) {
                    // any_cast on a pointer gives null on a type mismatch instead of throwing, so
                    // a post carrying another kind of object is recorded as nullptr and fails the
                    // comparison with the manager.
                    const auto* const* object = std::any_cast<QuorvixStateManager*>(&n.object);
                    heard_.push_back({n.name, manager().getState(), object ? *object : nullptr});
                }));
        }
    }

    static QuorvixStateManager& manager() { return QuorvixStateManager::globalState(); }
    // Puts the manager in `state` without hearing about it.
    void startIn(int state) {
        // This goes through the ordinary rules, so a start state can be refused: from 9, a move to
        // 1 leaves 9 in place.
        manager().setState(state);
        heard_.clear();
    }

    std::vector<Announcement> heard_;
    std::vector<ObserverToken> tokens_;
};

TEST_F(StateManagerTest, SetStateFollowsTheGalleryAndDrawingRules) {
    struct Case {
        int from, to;
        // What setState returns: false both for a refused move and for setting the state already
        // held.
        bool answer;
        int after;
        const char* announced;  // nullptr: nothing
    };
    const Case cases[] = {
        {9, 1, false, 9, nullptr},  // the gallery refuses zooming...
        {9, 8, false, 9, nullptr},  // ...and cancelling a transform
        {9, 9, false, 9, nullptr},
        {9, 6, true, 6, "enterDrawingMode"},
        {9, 12, true, 12, nullptr},
        {6, 5, true, 5, "enterDrawingMode"},
        {5, 6, true, 6, "enterDrawingMode"},
        {5, 5, false, 5, nullptr},
        {0, 9, true, 9, "enterGalleryMode"},
        {6, 9, true, 9, "enterGalleryMode"},
        {6, 1, true, 1, nullptr},
        {1, 1, false, 1, nullptr},
        {7, 8, true, 8, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        startIn(c.from);
        // The rows share one manager, so a row starting at 1 or 8 must not follow a row that ends
        // in 9; this catches such an order.
        ASSERT_EQ(manager().getState(), c.from);
        EXPECT_EQ(manager().setState(c.to), c.answer);
        EXPECT_EQ(manager().getState(), c.after);
        if (c.announced) {
            // Has to stop on a mismatch, because the next checks read heard_[0].
            ASSERT_EQ(heard_.size(), 1u);
            EXPECT_EQ(heard_[0].name, c.announced);
            EXPECT_EQ(heard_[0].stateAtPost, c.from) << "announced before the state is stored";
            EXPECT_EQ(heard_[0].object, &manager());
        } else {
            EXPECT_TRUE(heard_.empty());
        }
    }
}

TEST_F(StateManagerTest, PushAndPopRestoreQuietly) {
    startIn(6);
    manager().pushState();
    manager().setState(12);
    // Entering 6 from 5 or 9 through setState announces drawing mode, so the pop must restore the
    // state without that announcement.
    manager().popState();
    EXPECT_EQ(manager().getState(), 6);
    EXPECT_TRUE(heard_.empty()) << "popping back into drawing announces nothing";

    // One slot only: a second push overwrites the first.
    manager().pushState();
    manager().setState(12);
    // The slot held 6 and now holds 12, so the pop from 13 lands on 12.
    manager().pushState();
    manager().setState(13);
    manager().popState();
    EXPECT_EQ(manager().getState(), 12);
}

TEST_F(StateManagerTest, ModesAndNames) {
    for (int s = 0; s <= 14; ++s) {
        // Each state is entered from 0, because entering it from the previous one could be refused
        // when that one is 9.
        startIn(0);
        manager().setState(s);
        EXPECT_EQ(manager().inDrawMode(), s == 5 || s == 6) << s;
        EXPECT_EQ(manager().inZoomMode(), s >= 1 && s <= 3) << s;
    }
    EXPECT_EQ(QuorvixStateManager::qvxStateToNSString(9), "QVXState_ViewingGallery");
    EXPECT_EQ(QuorvixStateManager::qvxStateToNSString(0), "QVXState_Unknown");
    EXPECT_EQ(QuorvixStateManager::qvxStateToNSString(14), "QVXState_Pasting");
    // One past either end of the named range 0 to 14 gives an empty string.
    EXPECT_EQ(QuorvixStateManager::qvxStateToNSString(15), "");
    EXPECT_EQ(QuorvixStateManager::qvxStateToNSString(-1), "");
}

TEST_F(StateManagerTest, GalleryScrollPositionKeepsWholeNonNegativePoints) {
    struct Case { double set; double read; };
    // Fractions are cut, not rounded: 12.9 reads back as 12. Negative values and NaN read back as
    // 0.
    const Case cases[] = {
        {12.9, 12.0}, {0.0, 0.0}, {3000.2, 3000.0},
        {-35.5, 0.0},  // a strip bouncing past its start
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const auto& c : cases) {
        manager().setGalleryScrollPosition(c.set);
        EXPECT_EQ(manager().galleryScrollPosition(), c.read) << c.set;
    }
    // Positive infinity has no exact expected value; it must only stay huge and not turn into 0 or
    // a negative number.
    manager().setGalleryScrollPosition(std::numeric_limits<double>::infinity());
    EXPECT_GT(manager().galleryScrollPosition(), 1e18);
}

TEST_F(StateManagerTest, TheLoadGuardSurvivesALaunchThatDied) {
    EXPECT_TRUE(QuorvixStateManager::didfinishLoading()) << "a first launch opens the library";

    // startLoading marks a load as open and finishLoading closes it, so a launch that finds the
    // mark still open knows the previous load never ended.
    QuorvixStateManager::startLoading();
    // The mark must reach the file before the settings are reset, or the simulated next launch
    // would not find it.
    ASSERT_TRUE(store().synchronize());
    // The process dies here; the next launch reads the settings file afresh.
    UserDefaults::resetStandardForTesting();
    QuorvixStateManager::resetForTesting();
    EXPECT_FALSE(QuorvixStateManager::didfinishLoading());
    manager().setFailedLastLoad(!QuorvixStateManager::didfinishLoading());
    EXPECT_TRUE(manager().failedLastLoad());

    QuorvixStateManager::startLoading();
    QuorvixStateManager::finishLoading();
    EXPECT_TRUE(QuorvixStateManager::didfinishLoading());
}

TEST_F(StateManagerTest, SharedValuesStartClear) {
    // These defaults need a fresh manager: other tests here leave the singleton in states such as
    // 12 and 14.
    EXPECT_EQ(manager().getState(), QVXState_Unknown);
    EXPECT_FALSE(manager().underDrawing());
    EXPECT_FALSE(manager().overDrawing());
    EXPECT_EQ(manager().activeEmptyPage(), 0u);
    EXPECT_TRUE(manager().PasteTransform().isIdentity());
    manager().setZoomLevel(1.5);
    manager().setPasteTransform(AffineTransform::makeScale(2, 2));
    EXPECT_EQ(manager().ZoomLevel(), 1.5);
    EXPECT_EQ(manager().PasteTransform(), AffineTransform::makeScale(2, 2));
}

}  // namespace
}  // namespace qvx
