/*
 * Turns requests about hints, the menu, spinners, zoom displays and the gallery into
 * notifications. The choice between postNow, postAsync and postAfter decides when the observers
 * run; the delayed menu request schedules a work item of its own so that it can be cancelled. A
 * single mutex guards the state kept here, the hint provider and the pending menu item. That mutex
 * is not recursive, so notifications are posted and the provider is called only while it is free,
 * which lets observers call back into these methods.
 */
#include "engine/services/QVXMessage.h"

#include "engine/services/NotificationNames.h"
#include "engine/services/QuorvixStateManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <mutex>
#include <utility>

namespace qvx {

namespace {

constexpr double kHintStepDelay = 0.25;

struct HubState {
    std::mutex mutex;
    HintProvider* provider = nullptr;  // not owned; see setHintProvider
    // Non-null from the moment a delayed menu request is scheduled until its post has returned or
    // DismissMenu takes it. It is shared with the queue so that the request can still be cancelled
    // while it waits.
    std::shared_ptr<DispatchWorkItem> pendingMenuRequest;
};

// A function-local static is built on the first call, so the hub is usable however early another
// static object reaches it.
HubState& hub() {
    static HubState h;
    return h;
}

void postNow(const char* name, std::any object = {}) {
    NotificationCenter::defaultCenter().post(name, std::move(object));
}

// The block keeps the name as a bare pointer, so the name must outlive the wait; the callers pass
// constants. The object is moved into the block and copied again for the post, so a string is held
// by value while a shared_ptr still leads to the same payload.
void postAsync(const char* name, std::any object = {}) {
    DispatchQueue::mainQueue().async(
        [name, object = std::move(object)]() { postNow(name, object); });
}

void postAfter(double delay, const char* name, std::any object = {}) {
    DispatchQueue::mainQueue().asyncAfter(
        delay, [name, object = std::move(object)]() { postNow(name, object); });
}

// Read at the moment of the call. The methods that test it drop their request rather than holding
// it until the transform ends.
bool transforming() {
    return QuorvixStateManager::globalState().getState() == QVXState_Transforming;
}

}  // namespace

void QVXMessage::setHintProvider(HintProvider* provider) {
    std::lock_guard<std::mutex> lock(hub().mutex);
    hub().provider = provider;
}

HintProvider* QVXMessage::hintProvider() {
    std::lock_guard<std::mutex> lock(hub().mutex);
    return hub().provider;
}

// The text is copied into the notification object here, so the caller's string may go away before
// the quarter second is over.
void QVXMessage::RequestHintMessage(const std::string& text) {
    postAfter(kHintStepDelay, notifications::kRequestHintMessage, text);
}

void QVXMessage::RequestHintMessage(const std::string& text, unsigned afterDelaySeconds) {
    postAfter(static_cast<double>(afterDelaySeconds), notifications::kRequestHintMessage, text);
}

void QVXMessage::BroadcastQuorvixActionOccurred(int action) {
    // The text stays empty because only the action number matters here. The post is synchronous,
    // so observers have handled the action when this returns.
    postNow(notifications::kBroadcastActionHintMessage,
            std::make_shared<QuorvixActionHintMessage>("", action));
}

void QVXMessage::DisplayActionHintMessage(std::shared_ptr<QuorvixActionHintMessage> hint) {
    postAfter(kHintStepDelay, notifications::kDisplayActionHintMessage, std::move(hint));
}

void QVXMessage::RequestAHintMessage(int state) {
    // The lock is released once the pointer has been read, so the provider runs unlocked and may
    // itself use the hub.
    HintProvider* provider = hintProvider();
    if (!provider) return;
    auto hint = provider->getHintMessage(0);
    if (!hint) return;
    // The state is stamped before the hint is queued, so observers of the later notification find
    // it already set.
    hint->setRequiredState(state);
    RequestActionHintMessage(std::move(hint));
}

void QVXMessage::RequestActionHintMessage(std::shared_ptr<QuorvixActionHintMessage> hint) {
    postAfter(kHintStepDelay, notifications::kRequestActionHintMessage, std::move(hint));
}

// View, frame and UUID are captured at the call. Observers, which run later on the main queue, get
// the frame as it was then, even if the view has moved since.
void QVXMessage::RequestDrawingReference(std::any view, Rect frame, const std::string& uuid) {
    postAsync(notifications::kRequestDrawingReference,
              std::make_shared<QuorvixActionMakeDrawingReference>(std::move(view), uuid, frame));
}

void QVXMessage::PauseHintMessage() { postAfter(0, notifications::kRequestPauseHintMessage); }

void QVXMessage::UnPauseHintMessage() { postAfter(0, notifications::kRequestUnPauseHintMessage); }

void QVXMessage::CancelAllHintRequests() { postAsync(notifications::kCancelAllHintMessages); }

void QVXMessage::CancelRequestHintMessage() {
    postAsync(notifications::kCancelRequestHintMessage);
}

void QVXMessage::DismissHintMessage() { postAsync(notifications::kDismissHintMessage); }

void QVXMessage::DismissColors() { postAsync(notifications::kDismissColors); }

void QVXMessage::RequestDefaultPencil() { postNow(notifications::kRequestDefaultPencil); }

void QVXMessage::RequestStartSpinner() { postAsync(notifications::kRequestStartSpinner); }

void QVXMessage::RequestStopSpinner() { postAsync(notifications::kRequestStopSpinner); }

void QVXMessage::RequestMenu(bool forced) {
    // An observer tells the two cases apart by the object: a forced request carries a
    // QVXMessageClass value, an ordinary one an any without a value.
    postNow(notifications::kRequestMenu, forced ? std::any(QVXMessageClass{}) : std::any());
}

void QVXMessage::RequestMenuWithDelay(const std::any&, unsigned delaySeconds) {
    std::shared_ptr<DispatchWorkItem> item;
    {
        std::lock_guard<std::mutex> lock(hub().mutex);
        // The first request wins and keeps its own delay. With one waiting for 5 seconds, a call
        // asking for 1 second is dropped; it neither shortens the wait nor adds a second post.
        if (hub().pendingMenuRequest) return;
        item = DispatchWorkItem::make([]() {
            // Posting comes before locking because an observer that asks menuRequestPending would
            // otherwise deadlock on the mutex. Until the reset below, the request still counts as
            // pending, so a RequestMenuWithDelay made by an observer during the post is ignored.
            postNow(notifications::kRequestMenu);
            std::lock_guard<std::mutex> lock(hub().mutex);
            hub().pendingMenuRequest.reset();
        });
        // Stored under the same lock as the test above, so two callers cannot both find the slot
        // empty and schedule two menus.
        hub().pendingMenuRequest = item;
    }
    DispatchQueue::mainQueue().asyncAfter(static_cast<double>(delaySeconds), std::move(item));
}

void QVXMessage::HideMenu() { postAsync(notifications::kHideMenu); }

void QVXMessage::UnHideMenu() { postAsync(notifications::kUnHideMenu); }

void QVXMessage::DismissMenu() {
    std::shared_ptr<DispatchWorkItem> pending;
    {
        std::lock_guard<std::mutex> lock(hub().mutex);
        // Taking the item out under the lock empties the slot at once, so a new delayed request
        // can be scheduled from here on. The cancelling and logging below then run without the
        // mutex.
        pending = std::move(hub().pendingMenuRequest);
        hub().pendingMenuRequest.reset();
    }
    if (pending) {
        pending->cancel();
        debugLog("Setting blocktask to nil");
    }
    postAsync(notifications::kDismissMenu);
}

void QVXMessage::RequestZoomCircleDelay(unsigned delaySeconds) {
    // The state is tested when the request is made, not when the delay ends.
    if (transforming()) return;
    postAfter(static_cast<double>(delaySeconds), notifications::kZoomCircleShouldShow);
}

void QVXMessage::RequestZoomCircle() {
    if (transforming()) return;
    postNow(notifications::kZoomCircleShouldShow);
}

void QVXMessage::RequestRebuildDrawing() {
    if (transforming()) return;
    postNow(notifications::kDrawingShouldRebuild);
}

void QVXMessage::RequestFocusDisplay() {
    if (transforming()) return;
    postNow(notifications::kFocusDisplayShouldShow);
}

void QVXMessage::DismissZoomCircle() { postNow(notifications::kZoomCircleShouldHide); }

void QVXMessage::DismissFocusDisplay() { postNow(notifications::kFocusDisplayShouldHide); }

void QVXMessage::RequestNeutralZoomDisplay() { postNow(notifications::kZoomCircleShouldBe100); }

void QVXMessage::RequestGalleryFrame() {
    // This post is synchronous, so the gallery frame's observers have finished before HideMenu
    // queues its own notification.
    postNow(notifications::kRequestGalleryFrame);
    HideMenu();
}

void QVXMessage::DismissGalleryFrame() { postNow(notifications::kDismissGalleryFrame); }

void QVXMessage::RequestZoomMode() { postNow(notifications::kRequestZoomMode); }

void QVXMessage::DismissGallery() {
    // Both notifications go through the main queue, which keeps submission order: the gallery is
    // dismissed before the menu is shown again.
    postAsync(notifications::kDismissGallery);
    UnHideMenu();
}

void QVXMessage::DismissTransformCommit() { postNow(notifications::kDismissTransformCommit); }

void QVXMessage::RequestCommitTransform() {
    // The explicit std::string fixes the type held by the any. Observers have to cast to exactly
    // that type, and a cast to std::string would fail on a stored character pointer.
    postNow(notifications::kShowCommitView, std::string(notifications::kCommitTransform));
}

void QVXMessage::RequestCommitPasteView() {
    postNow(notifications::kShowCommitView, std::string(notifications::kCommitPaste));
}

void QVXMessage::RequestThumbRefresh(const std::string& uuid) {
    postNow(notifications::kRequestThumbRefresh, uuid);
}

void QVXMessage::UpdateCloudRecord(std::any object) {
    postAsync(notifications::kCloudKitRecordUpdated, std::move(object));
}

bool QVXMessage::menuRequestPending() {
    std::lock_guard<std::mutex> lock(hub().mutex);
    return hub().pendingMenuRequest != nullptr;
}

void QVXMessage::resetForTesting() {
    std::lock_guard<std::mutex> lock(hub().mutex);
    // Cancelled as well as forgotten, since the queue holds its own reference to the item and
    // dropping the hub's would not stop it.
    if (hub().pendingMenuRequest) hub().pendingMenuRequest->cancel();
    hub().pendingMenuRequest.reset();
    hub().provider = nullptr;
}

}  // namespace qvx
