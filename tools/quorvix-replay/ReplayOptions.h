#pragma once
// The command line of quorvix-replay:
//
//   quorvix-replay FILE.json --out PICTURE.png [--rate 60|120] [--device tablet|phone]
//                  [--set KEY=VALUE]... [--load ARCHIVE] [--save ARCHIVE] [--through-screen] [--help]
//
// A --set value is a boolean (true/false, yes/no), a number, or else a string.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qvx::replay {

using SettingValue = std::variant<bool, long long, double, std::string>;

struct Setting {
    std::string key;
    SettingValue value;
};

struct Options {
    std::filesystem::path file;
    std::filesystem::path out;
    int rate = 60;
    std::optional<std::string> device;
    std::vector<Setting> settings;
    std::filesystem::path load;  // start from the drawing stored in this archive (empty: a new page)
    std::filesystem::path save;  // write the drawing's archive here after the actions (empty: none)
    bool throughScreen = false;
    bool help = false;
};

struct OptionsResult {
    std::optional<Options> options;
    std::string error;  // one line, set when options is empty
};

OptionsResult parseArguments(int argc, const char* const* argv);
// The text --help prints: the usage, the file format and the sample defaults.
std::string helpText();
// A --set value read as a boolean, a whole number, a number or a string, in that order.
SettingValue parseSettingValue(const std::string& text);

}  // namespace qvx::replay
