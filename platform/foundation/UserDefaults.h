#pragma once
// The app's persistent settings store: named values kept in memory, written to
// files::preferencesDirectory()/"defaults.plist" by synchronize().
//
// Reads are loosely typed: a stored bool reads as the integer 1 or 0 and any non-zero number
// reads as true; floats come back in single precision (a double stored with setDouble and read
// with floatForKey is rounded to float); a number stored as a string is never coerced. An
// absent key, or one whose value cannot be read as the asked type, gives 0 / false / nullopt;
// objectIsPresent() tells absence apart from a stored zero. Reads come from memory only.
//
// Change notification: whenever a value changes inside the app (a set with a different value,
// a removal of a present key) or the file is changed outside the app (noticed by a file
// monitor, or by synchronize()), kUserDefaultsDidChangeNotification is posted on the default
// notification centre from the main run loop, never synchronously from the write. Changes
// close together are coalesced into one post. So a change handler that writes a value does
// not re-enter itself: it causes at most one more notification, in a later loop turn, and a
// write of the value already stored causes none.
//
// synchronize() merges in outside edits of the file (a key changed inside the app and not yet
// written keeps the app's value), then writes the file atomically if anything changed inside
// the app since the last write. A file that cannot be parsed is reported in the log, left
// alone, and moved aside to "defaults.plist.damaged" before it is first replaced.

#include "platform/foundation/Data.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qvx {

inline constexpr char kUserDefaultsDidChangeNotification[] = "QVXUserDefaultsDidChange";

// A plist value of a kind the store does not read (an array, a dictionary, a date) found in
// the file: kept as the binary plist of that node so that a write does not lose it.
struct OpaqueDefaultsValue {
    Data binaryPlist;
    friend bool operator==(const OpaqueDefaultsValue&, const OpaqueDefaultsValue&) = default;
};

// One stored value. Floats set through setFloat are kept as float.
using DefaultsValue = std::variant<bool, std::int64_t, float, double, std::string,
                                   Data, Rect, OpaqueDefaultsValue>;

class UserDefaults {
public:
    // The store of the app, read from files::preferencesDirectory() on first use.
    static UserDefaults& standard();
    // Throws away the standard store's memory and pending changes and reads it again from the
    // current QUORVIX_HOME (the same object: references to it stay valid). For tests.
    static void resetStandardForTesting();

    // A store over an explicit file, with no file monitor (tests, tools).
    explicit UserDefaults(std::filesystem::path file, bool monitorFile = false);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    bool objectIsPresent(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    // A rect stored with setRect, or a string of the form "{{x, y}, {w, h}}".
    std::optional<Rect> rectForKey(std::string_view key) const;
    std::optional<DefaultsValue> valueForKey(std::string_view key) const;

    void setBool(std::string_view key, bool value);
    void setInteger(std::string_view key, std::int64_t value);
    void setFloat(std::string_view key, float value);
    void setDouble(std::string_view key, double value);
    void setString(std::string_view key, std::string value);
    void setData(std::string_view key, Data value);
    void setRect(std::string_view key, Rect value);
    void setValue(std::string_view key, DefaultsValue value);
    void removeObjectForKey(std::string_view key);

    std::vector<std::string> allKeys() const;

    // Merges outside edits, then writes the file if the app changed anything. False (with a
    // logged reason) when the write failed; the old file is then untouched and the changes
    // stay pending for the next call.
    bool synchronize();
    // Reads the file again if it changed since it was last read or written, merging as
    // synchronize() does. The file monitor calls it on the main loop; tests may call it.
    void checkForOutsideChanges();

    // The store's recursive lock: hold it to read or write several values as one.
    std::recursive_mutex& lock() const;

    const std::filesystem::path& filePath() const;

    struct Impl;

private:
    UserDefaults();  // the standard store: path resolved on first use
    std::unique_ptr<Impl> impl_;
};

// "{{x, y}, {w, h}}" and back; parsing answers nullopt for anything else.
std::string stringFromRect(const Rect& rect);
std::optional<Rect> rectFromString(std::string_view text);

}  // namespace qvx
