#pragma once
// Settings access: typed reads of the user defaults that name their default at each read, and
// the few writes the app makes. Only an absent key gives the default; a stored NO reads NO.
// A stored value that cannot be read as the asked type (a string or data under a number key,
// a non-finite float) is refused with one log line per key and reads as the default.
//
// Objects that keep settings in fields re-read them when the store posts
// kUserDefaultsDidChangeNotification; SettingsObserver below packages that pattern.

#include "engine/services/SettingsKeys.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace qvx {

struct UtilClassSettings {
    UtilClassSettings() = delete;

    static bool getDefaultBool(std::string_view key, bool defaultValue);
    static std::int64_t getDefaultInt(std::string_view key, std::int64_t defaultValue);
    // Read in single precision and widened to double.
    static double getDefaultFloat(std::string_view key, double defaultValue);
    // Stores the boolean and answers it.
    static bool setBool(std::string_view key, bool value);
    // Stores the value as a double and answers it (read back through getDefaultFloat it has
    // single precision).
    static double setDefaultFloat(std::string_view key, double value);

    // The rect stored under the key, or the null rect when absent or unreadable.
    static Rect getRectForKey(std::string_view key);
    // Nothing when absent, else valueWithData of the stored data.
    static std::optional<Rect> getValueForKey(std::string_view key);
    // Stores dataWithValue of the value under the key.
    static void setNSValue(const Rect& value, std::string_view key);
    // The value as a keyed archive; nothing (and a log line) on failure.
    static std::optional<Data> dataWithValue(const Rect& value);
    // The value read back from such an archive, only a value object being allowed; nothing
    // for damaged or foreign data.
    static std::optional<Rect> valueWithData(const Data& data);

    // Reads of the table's keys with the table's defaults.
    static bool getDefaultBool(const BoolSetting& setting);
    static bool getDefaultBool(const PlainBoolSetting& setting);
    static std::int64_t getDefaultInt(const IntSetting& setting);
    static double getDefaultFloat(const FloatSetting& setting);
    static Rect getRectForKey(const RectSetting& setting);
};

// Observes the defaults-changed notification for as long as it lives and, on each one, has
// the store synchronise and calls `reread` holding the store's lock, so several keys are
// re-read as one. Writes made inside `reread` are safe: the store posts their change later,
// on the main loop, never from inside the write.
class SettingsObserver {
public:
    explicit SettingsObserver(std::function<void()> reread);
    SettingsObserver(SettingsObserver&&) noexcept = default;
    SettingsObserver& operator=(SettingsObserver&&) noexcept = default;

private:
    ObserverToken token_;
};

}  // namespace qvx
