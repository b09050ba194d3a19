#pragma once
// The virtual screen the app runs on: its size in points, its scale and its idiom. The app is
// written for two devices; QUORVIX_DEVICE=tablet|phone picks one (tablet when unset).

#include "platform/foundation/Geometry.h"

#include <optional>
#include <string>
#include <string_view>

namespace qvx {

enum class UserInterfaceIdiom { Phone = 0, Tablet = 1 };

struct ScreenProfile {
    std::string name;
    Size points;          // portrait size of the screen
    double scale = 2;     // pixels per point
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Tablet;
    bool forceCapable = false;  // whether touches report real force

    static ScreenProfile tablet();  // 768 x 1024 points at scale 2
    static ScreenProfile phone();   // 375 x 667 points at scale 2
    // "tablet" or "phone"; nullopt for anything else.
    static std::optional<ScreenProfile> named(std::string_view name);
    // From QUORVIX_DEVICE; an unknown value is logged and the tablet is used.
    static ScreenProfile fromEnvironment();

    Rect bounds() const { return Rect{{0, 0}, points}; }
    int pixelWidth() const { return int(points.width * scale); }
    int pixelHeight() const { return int(points.height * scale); }
};

}  // namespace qvx
