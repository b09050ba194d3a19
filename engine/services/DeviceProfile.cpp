/*
 * Holds the process-wide device profile in one optional guarded by one mutex. The first read or
 * orientation change fills it through chooseProfile, while setCurrentDeviceProfile stores a
 * profile outright and so can skip that choice. Readers get a copy, which later changes do not
 * reach.
 */
#include "engine/services/DeviceProfile.h"

#include "engine/services/SettingsKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace qvx {

namespace {

std::mutex& profileMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<DeviceProfile>& chosenProfile() {
    static std::optional<DeviceProfile> profile;
    return profile;
}

// An empty environment variable counts as unset. One with an unknown name settles on the tablet at
// once, and the stored setting is then not consulted.
DeviceProfile chooseProfile() {
    if (const char* env = std::getenv("QUORVIX_DEVICE"); env && *env) {
        if (auto profile = DeviceProfile::named(env)) return *profile;
        logLine("QUORVIX_DEVICE=%s is not a device (tablet or phone); using the tablet", env);
        return DeviceProfile::tablet();
    }
    if (auto stored = UserDefaults::standard().stringForKey(settings::kDeviceProfile.key)) {
        if (auto profile = DeviceProfile::named(*stored)) return *profile;
        logLine("setting QUORVIX_DEVICE \"%s\" is not a device (tablet or phone); using the tablet",
                stored->c_str());
    }
    return DeviceProfile::tablet();
}

// The caller must hold profileMutex and use the reference only while holding it. The mutex is not
// recursive, so nothing called from here may use the public accessors.
DeviceProfile& profileLocked() {
    auto& profile = chosenProfile();
    if (!profile) profile = chooseProfile();
    return *profile;
}

}  // namespace

DeviceProfile DeviceProfile::tablet() {
    DeviceProfile p;
    p.name = "tablet";
    p.idiom = DeviceIdiom::Pad;
    p.portraitPoints = {768, 1024};
    p.scale = 2;
    p.forceTouchAvailable = false;
    return p;
}

DeviceProfile DeviceProfile::phone() {
    DeviceProfile p;
    p.name = "phone";
    p.idiom = DeviceIdiom::Phone;
    p.portraitPoints = {375, 667};
    p.scale = 2;
    p.forceTouchAvailable = true;
    return p;
}

std::optional<DeviceProfile> DeviceProfile::named(std::string_view name) {
    std::string lower(name);
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "tablet") return tablet();
    if (lower == "phone") return phone();
    return std::nullopt;
}

Size DeviceProfile::boundsInPoints() const {
    if (deviceOrientation == 3 || deviceOrientation == 4) {
        return {portraitPoints.height, portraitPoints.width};
    }
    return portraitPoints;
}

DeviceProfile currentDeviceProfile() {
    std::lock_guard<std::mutex> lock(profileMutex());
    return profileLocked();
}

void setCurrentDeviceProfile(DeviceProfile profile) {
    std::lock_guard<std::mutex> lock(profileMutex());
    chosenProfile() = std::move(profile);
}

// Changes one field of the current profile, choosing the profile first if needed, so its size and
// scale are kept.
void setDeviceOrientation(int orientation) {
    std::lock_guard<std::mutex> lock(profileMutex());
    profileLocked().deviceOrientation = orientation;
}

void resetDeviceProfileForTesting() {
    std::lock_guard<std::mutex> lock(profileMutex());
    chosenProfile().reset();
}

}  // namespace qvx
