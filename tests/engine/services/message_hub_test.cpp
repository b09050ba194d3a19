/*
 * Checks what QVXMessage posts, when it posts it and what the post carries, by listening to the
 * names in kHubNames. The fixture subscribes before the test body runs and logs each delivery in
 * heard_ with the run loop's time; the tests call the hub, move the loop's clock by hand and
 * compare the log. The state manager, the notification centre and the hub are reached globally, so
 * a test has to set the state it needs and take back a provider it installs.
 */
#include "ServicesFixture.h"

#include "engine/services/HintProvider.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixStateManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <string>
#include <vector>

namespace qvx {
namespace {

using test::ServicesTest;
namespace n = notifications;

// Every name the hub posts.
const char* const kHubNames[] = {
    n::kRequestHintMessage, n::kBroadcastActionHintMessage, n::kDisplayActionHintMessage,
    n::kRequestActionHintMessage, n::kCancelAllHintMessages, n::kCancelRequestHintMessage,
    n::kDismissHintMessage, n::kRequestPauseHintMessage, n::kRequestUnPauseHintMessage,
    n::kDismissColors, n::kRequestDefaultPencil, n::kRequestStartSpinner, n::kRequestStopSpinner,
    n::kRequestMenu, n::kHideMenu, n::kUnHideMenu, n::kDismissMenu, n::kDismissGallery,
    n::kRequestGalleryFrame, n::kDismissGalleryFrame, n::kRequestZoomMode, n::kZoomCircleShouldShow,
    n::kZoomCircleShouldHide, n::kZoomCircleShouldBe100, n::kFocusDisplayShouldShow,
    n::kFocusDisplayShouldHide, n::kDrawingShouldRebuild, n::kDismissTransformCommit,
    n::kShowCommitView, n::kRequestThumbRefresh, n::kRequestDrawingReference,
    n::kCloudKitRecordUpdated,
};

// A name missing from kHubNames is not heard, so a new hub notification has to be added there
// before the checks for an empty log mean anything for it.
class MessageHubTest : public ServicesTest {
protected:
    // The time is the clock reading at delivery, not at the request, so its distance from the
    // start is the delay that was really kept.
    struct Heard {
        std::string name;
        std::any object;
        double time;
    };

    // Subscribing in the constructor puts the observers in place before SetUp and the test body.
    // The lambda holds this, so each test writes into its own log.
    MessageHubTest() {
        for (const char* name : kHubNames) {
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& note) {
                    heard_.push_back({note.name, note.object, RunLoop::main().now()});
                }));
        }
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : heard_) out.push_back(h.name);
        return out;
    }

    static void setState(int s) { QuorvixStateManager::globalState().setState(s); }

    std::vector<Heard> heard_;
    std::vector<ObserverToken> tokens_;
};

// AtOnce means heard before the call returns, Async means heard once the loop runs, After means
// heard once the delay has passed. After with a delay of 0 is tested just like Async.
enum class Timing { AtOnce, Async, After };

// One hub call and what it must lead to. The label only appears in failure output, and delay is 0
// unless timing is After.
struct Row {
    const char* label;
    std::function<void()> call;
    const char* name;
    Timing timing;
    double delay;
    std::function<void(const std::any&)> checkObject;  // empty: expects no object
};

// The pointer form of any_cast gives null for another type instead of throwing. The match is
// exact, so a payload posted as const char* fails here.
std::function<void(const std::any&)> isString(std::string expected) {
    return [expected](const std::any& object) {
        const auto* s = std::any_cast<std::string>(&object);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(*s, expected);
    };
}

// Two null checks are needed: the first fails when the payload is of another type, the second when
// it is an empty shared_ptr. The expected values are captured by copy, since the check runs after
// this function has returned.
auto hintPayload(int action, std::string text, int requiredState) {
    return [=](const std::any& object) {
        const auto* hint = std::any_cast<std::shared_ptr<QuorvixActionHintMessage>>(&object);
        ASSERT_NE(hint, nullptr);
        ASSERT_NE(*hint, nullptr);
        EXPECT_EQ((*hint)->action(), action);
        EXPECT_EQ((*hint)->message(), text);
        EXPECT_EQ((*hint)->requiredState(), requiredState);
    };
}

// The state must not be QVXState_Transforming here, or the zoom circle, rebuild and focus rows
// would stay silent. All rows run on one clock, so each must be finished before the next starts.
TEST_F(MessageHubTest, EachOperationPostsItsNotificationWithItsTiming) {
    // The two rows that use this hint capture the same object, and both expect requiredState 0, so
    // neither call may stamp another state on it.
    auto hint = std::make_shared<QuorvixActionHintMessage>("Tap with two fingers", 16);
    const Row rows[] = {
        {"RequestHintMessage", [] { QVXMessage::RequestHintMessage("Try the eraser"); },
         n::kRequestHintMessage, Timing::After, 0.25, isString("Try the eraser")},
        {"RequestHintMessage:AfterDelay:", [] { QVXMessage::RequestHintMessage("Later", 3); },
         n::kRequestHintMessage, Timing::After, 3.0, isString("Later")},
        {"BroadcastQuorvixActionOccurred", [] { QVXMessage::BroadcastQuorvixActionOccurred(26); },
         n::kBroadcastActionHintMessage, Timing::AtOnce, 0, hintPayload(26, "", 0)},
        {"DisplayActionHintMessage", [=] { QVXMessage::DisplayActionHintMessage(hint); },
         n::kDisplayActionHintMessage, Timing::After, 0.25, hintPayload(16, "Tap with two fingers", 0)},
        {"RequestActionHintMessage", [=] { QVXMessage::RequestActionHintMessage(hint); },
         n::kRequestActionHintMessage, Timing::After, 0.25, hintPayload(16, "Tap with two fingers", 0)},
        {"PauseHintMessage", [] { QVXMessage::PauseHintMessage(); }, n::kRequestPauseHintMessage,
         Timing::After, 0, {}},
        {"UnPauseHintMessage", [] { QVXMessage::UnPauseHintMessage(); }, n::kRequestUnPauseHintMessage,
         Timing::After, 0, {}},
        {"CancelAllHintRequests", [] { QVXMessage::CancelAllHintRequests(); }, n::kCancelAllHintMessages,
         Timing::Async, 0, {}},
        {"CancelRequestHintMessage", [] { QVXMessage::CancelRequestHintMessage(); },
         n::kCancelRequestHintMessage, Timing::Async, 0, {}},
        {"DismissHintMessage", [] { QVXMessage::DismissHintMessage(); }, n::kDismissHintMessage,
         Timing::Async, 0, {}},
        {"DismissColors", [] { QVXMessage::DismissColors(); }, n::kDismissColors, Timing::Async, 0, {}},
        {"RequestDefaultPencil", [] { QVXMessage::RequestDefaultPencil(); }, n::kRequestDefaultPencil,
         Timing::AtOnce, 0, {}},
        {"RequestStartSpinner", [] { QVXMessage::RequestStartSpinner(); }, n::kRequestStartSpinner,
         Timing::Async, 0, {}},
        {"RequestStopSpinner", [] { QVXMessage::RequestStopSpinner(); }, n::kRequestStopSpinner,
         Timing::Async, 0, {}},
        {"RequestMenu NO", [] { QVXMessage::RequestMenu(false); }, n::kRequestMenu, Timing::AtOnce, 0, {}},
        {"RequestMenu YES", [] { QVXMessage::RequestMenu(true); }, n::kRequestMenu, Timing::AtOnce, 0,
         [](const std::any& object) { EXPECT_NE(std::any_cast<QVXMessageClass>(&object), nullptr); }},
        {"RequestMenuWithDelay", [] { QVXMessage::RequestMenuWithDelay({}, 2); }, n::kRequestMenu,
         Timing::After, 2.0, {}},
        {"HideMenu", [] { QVXMessage::HideMenu(); }, n::kHideMenu, Timing::Async, 0, {}},
        {"UnHideMenu", [] { QVXMessage::UnHideMenu(); }, n::kUnHideMenu, Timing::Async, 0, {}},
        {"DismissMenu", [] { QVXMessage::DismissMenu(); }, n::kDismissMenu, Timing::Async, 0, {}},
        {"RequestZoomCircleDelay", [] { QVXMessage::RequestZoomCircleDelay(1); }, n::kZoomCircleShouldShow,
         Timing::After, 1.0, {}},
        {"RequestZoomCircle", [] { QVXMessage::RequestZoomCircle(); }, n::kZoomCircleShouldShow,
         Timing::AtOnce, 0, {}},
        {"RequestRebuildDrawing", [] { QVXMessage::RequestRebuildDrawing(); }, n::kDrawingShouldRebuild,
         Timing::AtOnce, 0, {}},
        {"RequestFocusDisplay", [] { QVXMessage::RequestFocusDisplay(); }, n::kFocusDisplayShouldShow,
         Timing::AtOnce, 0, {}},
        {"DismissZoomCircle", [] { QVXMessage::DismissZoomCircle(); }, n::kZoomCircleShouldHide,
         Timing::AtOnce, 0, {}},
        {"DismissFocusDisplay", [] { QVXMessage::DismissFocusDisplay(); }, n::kFocusDisplayShouldHide,
         Timing::AtOnce, 0, {}},
        {"RequestNeutralZoomDisplay", [] { QVXMessage::RequestNeutralZoomDisplay(); },
         n::kZoomCircleShouldBe100, Timing::AtOnce, 0, {}},
        {"DismissGalleryFrame", [] { QVXMessage::DismissGalleryFrame(); }, n::kDismissGalleryFrame,
         Timing::AtOnce, 0, {}},
        {"RequestZoomMode", [] { QVXMessage::RequestZoomMode(); }, n::kRequestZoomMode, Timing::AtOnce, 0, {}},
        {"DismissTransformCommit", [] { QVXMessage::DismissTransformCommit(); }, n::kDismissTransformCommit,
         Timing::AtOnce, 0, {}},
        {"RequestCommitTransform", [] { QVXMessage::RequestCommitTransform(); }, n::kShowCommitView,
         Timing::AtOnce, 0, isString("TRANSFORM")},
        {"RequestCommitPasteView", [] { QVXMessage::RequestCommitPasteView(); }, n::kShowCommitView,
         Timing::AtOnce, 0, isString("PASTE")},
        {"RequestThumbRefresh", [] { QVXMessage::RequestThumbRefresh("ABCD-1"); }, n::kRequestThumbRefresh,
         Timing::AtOnce, 0, isString("ABCD-1")},
        {"UpdateCloudRecord", [] { QVXMessage::UpdateCloudRecord(std::string("record")); },
         n::kCloudKitRecordUpdated, Timing::Async, 0, isString("record")},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        heard_.clear();
        const double start = RunLoop::main().now();
        row.call();
        if (row.timing == Timing::AtOnce) {
            ASSERT_EQ(names(), std::vector<std::string>{row.name}) << "posted before returning";
        } else {
            EXPECT_TRUE(heard_.empty()) << "nothing before returning";
            RunLoop::main().runUntilIdle();
            if (row.timing == Timing::After && row.delay > 0) {
                EXPECT_TRUE(heard_.empty()) << "nothing before the delay";
                // Brackets the deadline from both sides. For a delay of 0.25 nothing may be heard
                // at 0.249, and the post must be there at 0.251.
                RunLoop::main().advanceBy(row.delay - 0.001);
                EXPECT_TRUE(heard_.empty()) << "nothing before the delay";
                RunLoop::main().advanceBy(0.002);
            }
            ASSERT_EQ(names(), std::vector<std::string>{row.name});
            // The second step may overshoot the deadline by 0.001, and the delivery time may show
            // it; the extra 0.0001 absorbs rounding in the clock.
            EXPECT_NEAR(heard_[0].time - start, row.delay, 0.0011);
        }
        if (row.checkObject) {
            row.checkObject(heard_[0].object);
        } else {
            EXPECT_FALSE(heard_[0].object.has_value());
        }
        // Ten seconds outlast the longest delay in the table, 3, so a second post would show up,
        // and nothing is left over for the next row.
        RunLoop::main().advanceBy(10);
        EXPECT_EQ(heard_.size(), 1u) << "posted once";
    }
}

TEST_F(MessageHubTest, TransformingSilencesTheZoomCircleRebuildAndFocusDisplay) {
    setState(QVXState_Transforming);
    QVXMessage::RequestZoomCircle();
    QVXMessage::RequestZoomCircleDelay(1);
    QVXMessage::RequestRebuildDrawing();
    QVXMessage::RequestFocusDisplay();
    // Five seconds exceed the delay of 1, so an empty log means the delayed request was dropped,
    // not that it is still waiting.
    RunLoop::main().advanceBy(5);
    EXPECT_TRUE(heard_.empty());

    // The delayed request looks at the state when it is made, not when it fires.
    setState(QVXState_DrawingWaiting);
    QVXMessage::RequestZoomCircleDelay(1);
    setState(QVXState_Transforming);
    RunLoop::main().advanceBy(1.5);
    EXPECT_EQ(names(), std::vector<std::string>{n::kZoomCircleShouldShow});

    // The dismissals are not silenced.
    heard_.clear();
    QVXMessage::DismissZoomCircle();
    QVXMessage::DismissFocusDisplay();
    EXPECT_EQ(names(), (std::vector<std::string>{n::kZoomCircleShouldHide, n::kFocusDisplayShouldHide}));
}

TEST_F(MessageHubTest, OneDelayedMenuRequestAtATime) {
    QVXMessage::RequestMenuWithDelay({}, 2);
    RunLoop::main().advanceBy(1);
    // This request comes at time 1. If it replaced the first, the post would come at 3; if both
    // counted, there would be two. One post at 2 means the first one stands.
    QVXMessage::RequestMenuWithDelay({}, 2);  // pending: ignored
    EXPECT_TRUE(QVXMessage::menuRequestPending());
    RunLoop::main().advanceBy(5);
    EXPECT_EQ(names(), std::vector<std::string>{n::kRequestMenu});
    // This is an absolute time, so it relies on the test's clock starting at 0.
    EXPECT_NEAR(heard_[0].time, 2.0, 1e-9);
    EXPECT_FALSE(heard_[0].object.has_value());
    EXPECT_FALSE(QVXMessage::menuRequestPending());

    // Once it has fired, a new one may be scheduled.
    heard_.clear();
    QVXMessage::RequestMenuWithDelay({}, 1);
    RunLoop::main().advanceBy(1.5);
    EXPECT_EQ(names(), std::vector<std::string>{n::kRequestMenu});
}

TEST_F(MessageHubTest, DismissMenuCancelsThePendingRequest) {
    QVXMessage::RequestMenuWithDelay({}, 2);
    RunLoop::main().advanceBy(1);
    QVXMessage::DismissMenu();
    // The pending flag is cleared by the call itself, before the loop runs, although the dismissal
    // is posted asynchronously.
    EXPECT_FALSE(QVXMessage::menuRequestPending());
    RunLoop::main().advanceBy(5);
    // The cancelled request was due at 2 and the clock stands at 6 by now.
    EXPECT_EQ(names(), std::vector<std::string>{n::kDismissMenu});

    // And the hub can be asked again afterwards.
    heard_.clear();
    QVXMessage::RequestMenuWithDelay({}, 2);
    RunLoop::main().advanceBy(3);
    EXPECT_EQ(names(), std::vector<std::string>{n::kRequestMenu});
}

TEST_F(MessageHubTest, GalleryPostsKeepTheirOrder) {
    QVXMessage::RequestGalleryFrame();
    EXPECT_EQ(names(), std::vector<std::string>{n::kRequestGalleryFrame}) << "at once, then the menu hides";
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(names(), (std::vector<std::string>{n::kRequestGalleryFrame, n::kHideMenu}));

    heard_.clear();
    QVXMessage::DismissGallery();
    EXPECT_TRUE(heard_.empty());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(names(), (std::vector<std::string>{n::kDismissGallery, n::kUnHideMenu}));

    // Async posts keep their submission order; a delayed post does not hold them up.
    heard_.clear();
    // Asked first but due at 0.25, so it comes after the three posts that are due straight away.
    QVXMessage::RequestHintMessage("first asked, last heard");
    QVXMessage::RequestStartSpinner();
    QVXMessage::DismissColors();
    QVXMessage::RequestStopSpinner();
    RunLoop::main().advanceBy(1);
    EXPECT_EQ(names(), (std::vector<std::string>{n::kRequestStartSpinner, n::kDismissColors,
                                                 n::kRequestStopSpinner, n::kRequestHintMessage}));
}

// A provider whose answer the test sets: next is returned as it is, null meaning no hint, and
// modesAsked keeps each mode it was asked for.
class FixedHints : public HintProvider {
public:
    std::shared_ptr<QuorvixActionHintMessage> next;
    std::vector<std::int64_t> modesAsked;
    std::shared_ptr<QuorvixActionHintMessage> getHintMessage(std::int64_t mode) override {
        modesAsked.push_back(mode);
        return next;
    }
};

TEST_F(MessageHubTest, RequestAHintAsksTheProviderAndStampsTheState) {
    QVXMessage::RequestAHintMessage(6);  // no provider installed yet
    RunLoop::main().advanceBy(1);
    EXPECT_TRUE(heard_.empty());

    FixedHints provider;
    // The hub is given a plain pointer to a local object, so the pointer has to be taken back
    // before that object goes out of scope, which the last line does.
    QVXMessage::setHintProvider(&provider);
    QVXMessage::RequestAHintMessage(6);  // the provider has no hint
    RunLoop::main().advanceBy(1);
    EXPECT_TRUE(heard_.empty());
    // The provider is asked for mode 0, not for the 6 passed to the request.
    EXPECT_EQ(provider.modesAsked, std::vector<std::int64_t>{0});

    provider.next = std::make_shared<QuorvixActionHintMessage>("Pinch to zoom", 15);
    QVXMessage::RequestAHintMessage(1);
    EXPECT_TRUE(heard_.empty());
    RunLoop::main().advanceBy(0.3);
    ASSERT_EQ(names(), std::vector<std::string>{n::kRequestActionHintMessage});
    // The 1 given to the request comes back as the hint's requiredState, although the provider's
    // hint was made without one.
    hintPayload(15, "Pinch to zoom", 1)(heard_[0].object);
    QVXMessage::setHintProvider(nullptr);
}

TEST_F(MessageHubTest, DrawingReferenceCarriesTheViewUuidAndFrame) {
    // Any pointer will do as a view here; the payload must carry this very address, so the check
    // compares addresses and not values.
    int view = 0;
    QVXMessage::RequestDrawingReference(&view, makeRect(1, 2, 30, 40), "UUID-7");
    EXPECT_TRUE(heard_.empty());
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(names(), std::vector<std::string>{n::kRequestDrawingReference});
    const auto* payload = std::any_cast<std::shared_ptr<QuorvixActionMakeDrawingReference>>(&heard_[0].object);
    ASSERT_TRUE(payload && *payload);
    EXPECT_EQ(std::any_cast<int*>((*payload)->View()), &view);
    EXPECT_EQ((*payload)->uuid(), "UUID-7");
    EXPECT_EQ((*payload)->frame(), makeRect(1, 2, 30, 40));
}

}  // namespace
}  // namespace qvx
