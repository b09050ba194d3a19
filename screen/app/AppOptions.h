#pragma once
// The command line of the quorvix executable:
//
//   quorvix [--device tablet|phone] [--set KEY=VALUE]... [--help]
//
// --device picks the virtual device; --set writes a user default before start-up: true/false
// (yes/no) as a boolean, a whole number, a number, or else a string. $QUORVIX_HOME (read by the
// file layer) moves every file of the app.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qvx {

using AppSettingValue = std::variant<bool, long long, double, std::string>;

struct AppSetting {
    std::string key;
    AppSettingValue value;
};

struct AppOptions {
    std::optional<std::string> device;
    std::vector<AppSetting> settings;
    bool help = false;
};

struct AppOptionsResult {
    std::optional<AppOptions> options;
    std::string error;  // one line when options is empty
};

AppOptionsResult parseAppArguments(int argc, const char* const* argv);
AppSettingValue parseAppSettingValue(const std::string& text);
std::string appHelpText();
// Writes the settings into the standard user defaults (and synchronises them).
void applyAppSettings(const std::vector<AppSetting>& settings);

}  // namespace qvx
