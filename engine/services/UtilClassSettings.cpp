/*
 * Turns the untyped values of the shared user defaults into checked booleans, numbers and rects.
 * Scalar reads first pass through numericValue, so an absent value and one of the wrong kind both
 * end in the caller's default, and only the second is logged. Rects are written as keyed archives
 * but read in two forms. The overloads taking a setting struct only unpack it and forward to the
 * key forms, so the checks live in one place.
 */
#include "engine/services/UtilClassSettings.h"

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <variant>

namespace qvx {

namespace {

// One refusal line per key and process, so a damaged value read per sample cannot flood the log.
void refuseOnce(std::string_view key, const char* why) {
    static std::mutex mutex;
    // Holds its own copies of the keys, since a string_view may not outlive the call; std::less<>
    // lets find() take the view without building a string.
    static std::set<std::string, std::less<>> refused;
    std::lock_guard<std::mutex> lock(mutex);
    if (refused.find(key) != refused.end()) return;
    refused.emplace(key);
    // A string_view need not end in a zero byte, so the length is passed with the pointer.
    logLine("setting \"%.*s\" %s; using its default", static_cast<int>(key.size()), key.data(),
            why);
}

// A stored boolean counts as a number here, so an integer or float read of it is not refused.
bool holdsNumber(const DefaultsValue& value) {
    return std::holds_alternative<bool>(value) || std::holds_alternative<std::int64_t>(value) ||
           std::holds_alternative<float>(value) || std::holds_alternative<double>(value);
}

// The stored value when it can be read as a number; nothing when absent (or refused).
std::optional<DefaultsValue> numericValue(std::string_view key) {
    auto value = UserDefaults::standard().valueForKey(key);
    if (!value) return std::nullopt;
    if (!holdsNumber(*value)) {
        refuseOnce(key, "holds a value that is not a number");
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool UtilClassSettings::getDefaultBool(std::string_view key, bool defaultValue) {
    // boolForKey answers a bare bool, which cannot tell an absent key from a stored NO, so
    // presence is settled first.
    if (!numericValue(key)) return defaultValue;
    return UserDefaults::standard().boolForKey(key);
}

std::int64_t UtilClassSettings::getDefaultInt(std::string_view key, std::int64_t defaultValue) {
    if (!numericValue(key)) return defaultValue;
    return UserDefaults::standard().integerForKey(key);
}

double UtilClassSettings::getDefaultFloat(std::string_view key, double defaultValue) {
    if (!numericValue(key)) return defaultValue;
    const float value = UserDefaults::standard().floatForKey(key);
    // NaN and both infinities pass the type check in numericValue, so they are caught here before
    // they can spread through a caller's arithmetic.
    if (!std::isfinite(value)) {
        refuseOnce(key, "is not a finite number");
        return defaultValue;
    }
    return static_cast<double>(value);
}

bool UtilClassSettings::setBool(std::string_view key, bool value) {
    UserDefaults::standard().setBool(key, value);
    return value;
}

double UtilClassSettings::setDefaultFloat(std::string_view key, double value) {
    UserDefaults::standard().setDouble(key, value);
    return value;
}

Rect UtilClassSettings::getRectForKey(std::string_view key) {
    auto& store = UserDefaults::standard();
    // An absent key leaves before refuseOnce, so only a value that is present but unreadable is
    // logged.
    if (!store.objectIsPresent(key)) return Rect::null();
    if (auto rect = store.rectForKey(key)) return *rect;
    if (auto value = getValueForKey(key)) return *value;
    refuseOnce(key, "does not hold a rect");
    return Rect::null();
}

std::optional<Rect> UtilClassSettings::getValueForKey(std::string_view key) {
    auto data = UserDefaults::standard().dataForKey(key);
    if (!data) return std::nullopt;
    return valueWithData(*data);
}

void UtilClassSettings::setNSValue(const Rect& value, std::string_view key) {
    // When archiving fails nothing is stored, and an earlier value under the key stays.
    if (auto data = dataWithValue(value)) UserDefaults::standard().setData(key, std::move(*data));
}

std::optional<Data> UtilClassSettings::dataWithValue(const Rect& value) {
    ArchivedValue boxed(value);
    std::string error;
    auto data = archiveRootObject(boxed, /*requiresSecureCoding=*/false, &error);
    if (!data) logLine("DataWithValue failed:%s", error.c_str());
    return data;
}

std::optional<Rect> UtilClassSettings::valueWithData(const Data& data) {
    std::string error;
    auto boxed = unarchiveObjectOf<ArchivedValue>(data, {kArchiveValueClass}, &error);
    if (!boxed) {
        debugLog("valueWithData: %s", error.c_str());
        return std::nullopt;
    }
    // The archived box can hold other kinds of value than a rect; those give nothing, without a
    // log line.
    if (const Rect* rect = std::get_if<Rect>(&boxed->value)) return *rect;
    return std::nullopt;
}

bool UtilClassSettings::getDefaultBool(const BoolSetting& setting) {
    return getDefaultBool(setting.key, setting.defaultValue);
}

bool UtilClassSettings::getDefaultBool(const PlainBoolSetting& setting) {
    return getDefaultBool(setting.key, false);
}

std::int64_t UtilClassSettings::getDefaultInt(const IntSetting& setting) {
    return getDefaultInt(setting.key, setting.defaultValue);
}

double UtilClassSettings::getDefaultFloat(const FloatSetting& setting) {
    return getDefaultFloat(setting.key, setting.defaultValue);
}

Rect UtilClassSettings::getRectForKey(const RectSetting& setting) {
    return getRectForKey(setting.key);
}

// The callback captures only `reread`, not `this`, so a moved observer keeps working. The store's
// mutex is recursive, which lets `reread` call the store on the same thread while the lock is
// held.
SettingsObserver::SettingsObserver(std::function<void()> reread)
    : token_(NotificationCenter::defaultCenter().addObserver(
          kUserDefaultsDidChangeNotification, [reread = std::move(reread)](const Notification&) {
              auto& store = UserDefaults::standard();
              store.synchronize();
              std::lock_guard<std::recursive_mutex> lock(store.lock());
              reread();
          })) {}

}  // namespace qvx
