#pragma once
// The virtual device the app runs as. Layer sizes, the point-index grid and thumbnail sizes
// all follow from it, so a drawing made on one machine opens the same on another whatever the
// monitor. Chosen once per run: QUORVIX_DEVICE=tablet|phone in the environment, else the
// user default "QUORVIX_DEVICE", else the tablet. The shells may then adjust it (the window
// turned, a pen with a pressure axis seen) through setCurrentDeviceProfile / setDeviceOrientation.

#include "platform/foundation/Geometry.h"

#include <optional>
#include <string>
#include <string_view>

namespace qvx {

// The platform's idiom numbers.
enum class DeviceIdiom : int { Phone = 0, Pad = 1 };

struct DeviceProfile {
    std::string name;
    DeviceIdiom idiom = DeviceIdiom::Pad;
    Size portraitPoints;      // the screen with the shorter side as width
    double scale = 2;         // pixels per point
    bool forceTouchAvailable = false;
    int deviceOrientation = 1;  // 0 unknown, 1 portrait, 2 upside down, 3/4 landscape, 5/6 flat
    double systemVersion = 17.0;

    // 768 x 1024 points at scale 2; its touch screen senses no force.
    static DeviceProfile tablet();
    // 375 x 667 points at scale 2, with a force-sensing screen.
    static DeviceProfile phone();
    // "tablet" or "phone" (any case); nothing for another name.
    static std::optional<DeviceProfile> named(std::string_view name);

    // The screen's bounds as it is held now: width and height swap in landscape (3, 4).
    Size boundsInPoints() const;
};

// The profile of this run, chosen on first use.
DeviceProfile currentDeviceProfile();
void setCurrentDeviceProfile(DeviceProfile profile);
void setDeviceOrientation(int orientation);
// Forgets the chosen profile, so the next use chooses again (tests).
void resetDeviceProfileForTesting();

}  // namespace qvx
