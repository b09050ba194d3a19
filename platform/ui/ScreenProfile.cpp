/*
 * Builds the two device profiles and picks one by exact name or from the environment, falling back
 * to the tablet.
 */
#include "platform/ui/ScreenProfile.h"

#include "platform/foundation/Log.h"

#include <cstdlib>

namespace qvx {

ScreenProfile ScreenProfile::tablet() {
    return ScreenProfile{"tablet", {768, 1024}, 2, UserInterfaceIdiom::Tablet, false};
}

ScreenProfile ScreenProfile::phone() {
    return ScreenProfile{"phone", {375, 667}, 2, UserInterfaceIdiom::Phone, false};
}

std::optional<ScreenProfile> ScreenProfile::named(std::string_view name) {
    if (name == "tablet") return tablet();
    if (name == "phone") return phone();
    return std::nullopt;
}

ScreenProfile ScreenProfile::fromEnvironment() {
    const char* value = std::getenv("QUORVIX_DEVICE");
    // Unset and empty both mean no choice, so nothing is logged; "Phone" with a capital is unknown
    // and is.
    if (!value || !*value) return tablet();
    if (auto profile = named(value)) return *profile;
    logLine("QUORVIX_DEVICE=\"%s\" is not a known device (tablet, phone); using the tablet", value);
    return tablet();
}

}  // namespace qvx
