/*
 * Turns command-line text into typed options and writes the chosen settings to the user defaults.
 * Parsing stops at the first bad argument and returns an error with no options, so a caller gets
 * either a complete result or a message. Parsing writes no defaults itself; applyAppSettings does
 * that as a separate step, which has to come before start-up code reads them.
 */
#include "screen/app/AppOptions.h"

#include "platform/foundation/UserDefaults.h"

#include <cerrno>
#include <cstdlib>

namespace qvx {

namespace {

constexpr std::size_t kMaxKeyLength = 200;

// Accepts 1 to 200 characters of printable ASCII; the range starts at 0x21, so a space (0x20) is
// refused.
bool validKey(const std::string& key) {
    if (key.empty() || key.size() > kMaxKeyLength) return false;
    for (unsigned char c : key)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

}  // namespace

AppSettingValue parseAppSettingValue(const std::string& text) {
    if (text == "true" || text == "yes" || text == "YES") return true;
    if (text == "false" || text == "no" || text == "NO") return false;
    // Empty text stays a string: strtoll would stop at once on the terminator and pass for a whole
    // 0.
    if (!text.empty()) {
        char* end = nullptr;
        // A number must use up the whole text and fit its type. "42" gives 42; "4.5" stops strtoll
        // at the dot and goes on to strtod; "99999999999999999999" overflows long long, sets errno
        // and becomes the double 1e20. errno is cleared first because a successful call leaves an
        // old value in place.
        errno = 0;
        const long long whole = std::strtoll(text.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0') return whole;
        errno = 0;
        const double number = std::strtod(text.c_str(), &end);
        if (errno == 0 && end && *end == '\0') return number;
    }
    return text;
}

AppOptionsResult parseAppArguments(int argc, const char* const* argv) {
    AppOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so "--device --help"
        // reports a bad device and does not ask for help.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--device") {
            std::string d;
            if (!value(d)) return {std::nullopt, "--device needs tablet or phone"};
            if (d != "tablet" && d != "phone") return {std::nullopt, "--device must be tablet or phone, not \"" + d + "\""};
            o.device = d;
        } else if (a == "--set") {
            std::string kv;
            if (!value(kv)) return {std::nullopt, "--set needs KEY=VALUE"};
            const std::size_t eq = kv.find('=');
            if (eq == std::string::npos) return {std::nullopt, "--set needs KEY=VALUE, not \"" + kv + "\""};
            // The first '=' splits, so "a=b=c" sets a to "b=c", while "=x" has an empty key and is
            // refused.
            const std::string key = kv.substr(0, eq);
            if (!validKey(key)) return {std::nullopt, "--set: \"" + key + "\" is not a settings key"};
            o.settings.push_back({key, parseAppSettingValue(kv.substr(eq + 1))});
        } else {
            return {std::nullopt, "unknown argument \"" + a + "\" (see --help)"};
        }
    }
    return {std::move(o), {}};
}

std::string appHelpText() {
    return "usage: quorvix [--device tablet|phone] [--set KEY=VALUE]... [--help]\n"
           "  --device D       the virtual device: tablet (768 x 1024 points) or phone (375 x 667)\n"
           "  --set KEY=VALUE  writes a user default before start-up: true/false (or yes/no), a\n"
           "                   whole number, a number, or else a string\n"
           "  QUORVIX_HOME     when set, every file of the app lives in this folder\n"
           "Closing the window or Ctrl+Q quits (the drawing is saved).\n";
}

void applyAppSettings(const std::vector<AppSetting>& settings) {
    if (settings.empty()) return;
    UserDefaults& d = UserDefaults::standard();
    for (const AppSetting& s : settings) {
        std::visit([&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) d.setBool(s.key, v);
            else if constexpr (std::is_same_v<T, long long>) d.setInteger(s.key, v);
            else if constexpr (std::is_same_v<T, double>) d.setDouble(s.key, v);
            else d.setString(s.key, v);
        }, s.value);
    }
    d.synchronize();
}

}  // namespace qvx
