#pragma once
// The notification hub: one class operation per coordination request. Each posts its
// notification on the default notification centre either at once (before returning, on the
// calling thread), asynchronously on the main queue (in submission order), or after a delay
// on the main queue; a few post nothing while the app is transforming (state 7).
// Call from the main thread. Names are in NotificationNames.h.
//
// Objects carried: hint texts and UUIDs as std::string, hint payloads as
// std::shared_ptr<QuorvixActionHintMessage>, drawing references as
// std::shared_ptr<QuorvixActionMakeDrawingReference>, the commit kind as std::string
// ("TRANSFORM" or "PASTE"), and for "requestMenu" the hub's class tag QVXMessageClass
// (forced open) or no object.

#include "engine/services/HintProvider.h"
#include "engine/services/QuorvixActionHintMessage.h"
#include "platform/foundation/Geometry.h"

#include <any>
#include <memory>
#include <string>

namespace qvx {

// Stands for the hub's class as a notification object ("requestMenu" forced open).
struct QVXMessageClass {};

class QVXMessage {
public:
    QVXMessage() = delete;

    // The stroke filter installs itself here; null uninstalls. Not owned: the installer must
    // uninstall before it is destroyed.
    static void setHintProvider(HintProvider* provider);
    static HintProvider* hintProvider();

    // Hints.
    static void RequestHintMessage(const std::string& text);
    static void RequestHintMessage(const std::string& text, unsigned afterDelaySeconds);
    static void BroadcastQuorvixActionOccurred(int action);
    static void DisplayActionHintMessage(std::shared_ptr<QuorvixActionHintMessage> hint);
    // Asks the hint provider for the next hint, stamps `state` as its required state and
    // passes it to RequestActionHintMessage; nothing without a provider or a hint.
    static void RequestAHintMessage(int state);
    static void RequestActionHintMessage(std::shared_ptr<QuorvixActionHintMessage> hint);
    // `view` is the screen's handle of the view (not owned), `frame` its frame now.
    static void RequestDrawingReference(std::any view, Rect frame, const std::string& uuid);
    static void PauseHintMessage();
    static void UnPauseHintMessage();
    static void CancelAllHintRequests();
    static void CancelRequestHintMessage();
    static void DismissHintMessage();

    // Tools and spinners.
    static void DismissColors();
    static void RequestDefaultPencil();
    static void RequestStartSpinner();
    static void RequestStopSpinner();

    // The tool tray.
    static void RequestMenu(bool forced);
    // Schedules one "requestMenu" after the delay unless one is already pending.
    static void RequestMenuWithDelay(const std::any& unused, unsigned delaySeconds);
    static void HideMenu();
    static void UnHideMenu();
    // Cancels a pending delayed menu request, then posts "dismissMenu" asynchronously.
    static void DismissMenu();

    // Zoom circle, focus display and canvas.
    static void RequestZoomCircleDelay(unsigned delaySeconds);
    static void RequestZoomCircle();
    static void RequestRebuildDrawing();
    static void RequestFocusDisplay();
    static void DismissZoomCircle();
    static void DismissFocusDisplay();
    static void RequestNeutralZoomDisplay();

    // Gallery.
    static void RequestGalleryFrame();
    static void DismissGalleryFrame();
    static void RequestZoomMode();
    static void DismissGallery();

    // Transform and paste.
    static void DismissTransformCommit();
    static void RequestCommitTransform();
    static void RequestCommitPasteView();

    static void RequestThumbRefresh(const std::string& uuid);
    static void UpdateCloudRecord(std::any object);

    // Whether a delayed menu request is waiting.
    static bool menuRequestPending();
    // Forgets the pending menu request and the hint provider (tests).
    static void resetForTesting();
};

}  // namespace qvx
