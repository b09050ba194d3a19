/*
 * Holds the interaction state that other code asks about before acting, and announces entry into
 * the gallery and into drawing. setState decides in order: refuse, announce, then store. The load
 * guard is kept in the settings instead of the instance, so it can outlast the run that set it.
 */
#include "engine/services/QuorvixStateManager.h"

#include "engine/services/NotificationNames.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClassSettings.h"
#include "platform/foundation/NotificationCenter.h"

#include <array>
#include <cmath>
#include <limits>

namespace qvx {

QuorvixStateManager& QuorvixStateManager::globalState() {
    static QuorvixStateManager instance;
    return instance;
}

bool QuorvixStateManager::setState(int requested) {
    const QVXState current = state_;
    const auto s = static_cast<QVXState>(requested);
    auto& center = NotificationCenter::defaultCenter();
    if (current == QVXState_ViewingGallery) {
        if (s == QVXState_ZoomingAvailable || s == QVXState_CancelingTransform) return false;
        // Asking for the gallery while already in it ends here, so enterGalleryMode is not posted
        // a second time.
        if (s == QVXState_ViewingGallery) {
            state_ = s;
            return false;
        }
    }
    if (s == QVXState_ViewingGallery) {
        center.post(notifications::kEnterGalleryMode, this);
    } else if ((s == QVXState_DrawingActual || s == QVXState_DrawingWaiting) && s != current) {
        // Going from DrawingWaiting to DrawingActual counts as a change and posts again; repeating
        // DrawingActual does not.
        center.post(notifications::kEnterDrawingMode, this);
    }
    // Stored after the posts have returned, so a state that an observer sets during the post is
    // replaced by this one.
    state_ = s;
    return s != current;
}

bool QuorvixStateManager::inDrawMode() const {
    return state_ == QVXState_DrawingActual || state_ == QVXState_DrawingWaiting;
}

bool QuorvixStateManager::inZoomMode() const {
    return state_ == QVXState_ZoomingAvailable || state_ == QVXState_ZoomingFromNeutral ||
           state_ == QVXState_ZoomingFromZoomed;
}

void QuorvixStateManager::setGalleryScrollPosition(double position) {
    // Converting a negative or non-finite double to an unsigned integer is undefined.
    if (!(position > 0)) {
        // The negated test also catches NaN, for which every comparison is false.
        galleryScrollPosition_ = 0;
    } else if (position >= 18446744073709551616.0) {
        // The limit is 2 to the power 64, one more than the largest std::uint64_t, and a double
        // holds it exactly.
        galleryScrollPosition_ = std::numeric_limits<std::uint64_t>::max();
    } else {
        // The fraction is cut off, not rounded: 12.9 is kept as 12.
        galleryScrollPosition_ = static_cast<std::uint64_t>(position);
    }
}

void QuorvixStateManager::startLoading() {
    // The false stays stored if the run ends before finishLoading, and that is what
    // didfinishLoading reports at the next launch.
    UtilClassSettings::setBool(settings::kQuorvixStartLoad.key, false);
}

void QuorvixStateManager::finishLoading() {
    UtilClassSettings::setBool(settings::kQuorvixStartLoad.key, true);
}

bool QuorvixStateManager::didfinishLoading() {
    return UtilClassSettings::getDefaultBool(settings::kQuorvixStartLoad);
}

std::string QuorvixStateManager::qvxStateToNSString(int state) {
    // The names are indexed by the QVXState value, so their order must follow the enum: 7 gives
    // "QVXState_Transforming", while -1 and 15 give an empty string.
    static constexpr std::array<const char*, 15> kNames{
        "Unknown",        "ZoomingAvailable", "ZoomingFromNeutral", "ZoomingFromZoomed",
        "PushingToNeutral", "DrawingActual",  "DrawingWaiting",     "Transforming",
        "CancelingTransform", "ViewingGallery", "EditingGallery",   "ExportingImage",
        "PickingColor",   "AdjustingPuck",    "Pasting"};
    if (state < 0 || state >= static_cast<int>(kNames.size())) return "";
    return std::string("QVXState_") + kNames[static_cast<std::size_t>(state)];
}

// Assigns over the existing instance, so references obtained earlier from globalState stay valid.
void QuorvixStateManager::resetForTesting() { globalState() = QuorvixStateManager(); }

}  // namespace qvx
