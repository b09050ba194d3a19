/*
 * Turns the command line into an Options value, or into one line of text saying why it cannot.
 * parseArguments walks argv once from left to right; an option that takes a value also consumes
 * the argument after it, and the first bad argument ends the walk. parseSettingValue picks the
 * type of each --set value once its key has passed. Whether a replay file and an output were named
 * is checked after the walk, so arguments may come in any order.
 */
#include "ReplayOptions.h"

#include "ReplayFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qvx::replay {

namespace {

constexpr std::size_t kMaxKeyLength = 200;

// Accepts 1 to 200 bytes, each from 0x21 to 0x7e. A space (0x20) fails, and so does any byte of a
// non-ASCII UTF-8 letter, since those are 0x80 or more.
bool validKey(const std::string& key) {
    if (key.empty() || key.size() > kMaxKeyLength) return false;
    for (unsigned char c : key)
        if (c < 0x21 || c > 0x7e) return false;  // printable, no spaces
    return true;
}

}  // namespace

// A numeric reading counts only when it uses up the whole text: "60" becomes a long long, "0.5"
// stops strtoll at the point and becomes a double, and "12px" stops both and stays a string. The
// boolean words match exactly as spelled here, so "True" is a string and "1" is a number.
SettingValue parseSettingValue(const std::string& text) {
    if (text == "true" || text == "yes" || text == "YES") return true;
    if (text == "false" || text == "no" || text == "NO") return false;
    // For empty text strtoll converts nothing and leaves end on the terminator, which would pass
    // the test below as the number 0.
    if (!text.empty()) {
        errno = 0;
        char* end = nullptr;
        const long long whole = std::strtoll(text.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0') return whole;
        // Cleared again because a whole number too large for long long leaves ERANGE behind:
        // "99999999999999999999" fails above and is read here as the double 1e20.
        errno = 0;
        const double v = std::strtod(text.c_str(), &end);
        if (errno == 0 && end && *end == '\0' && std::isfinite(v)) return v;
    }
    return text;
}

OptionsResult parseArguments(int argc, const char* const* argv) {
    OptionsResult result;
    Options o;
    bool haveFile = false, haveOut = false;
    // Takes i by reference and moves it onto the value, so the loop's ++i goes on to the next
    // option. With the option last, for example i = 2 and argc = 3, it fills result.error and
    // returns null, and the caller returns result with options still empty.
    auto value = [&](int& i, std::string_view name) -> const char* {
        if (i + 1 >= argc) {
            result.error = std::string(name) + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            // The walk goes on, so a bad argument after --help is still reported as an error.
            o.help = true;
        } else if (a == "--out") {
            const char* v = value(i, a);
            if (!v) return result;
            if (!*v) return {std::nullopt, "--out needs a file name"};
            o.out = v;
            haveOut = true;
        } else if (a == "--rate") {
            const char* v = value(i, a);
            if (!v) return result;
            const std::string_view r = v;
            if (r == "60") o.rate = 60;
            else if (r == "120") o.rate = 120;
            else return {std::nullopt, "--rate must be 60 or 120, not \"" + std::string(r) + "\""};
        } else if (a == "--device") {
            const char* v = value(i, a);
            if (!v) return result;
            const std::string d = v;
            // runReplay dereferences the DeviceProfile looked up by this name, so a name accepted
            // here must be one that lookup knows.
            if (d != "tablet" && d != "phone")
                return {std::nullopt, "--device must be tablet or phone, not \"" + d + "\""};
            o.device = d;
        } else if (a == "--set") {
            const char* v = value(i, a);
            if (!v) return result;
            const std::string kv = v;
            // Splits at the first '=', so the value may hold more of them: "a=b=c" gives key "a"
            // and value "b=c". With "=5" the key is empty and validKey refuses it.
            const std::size_t eq = kv.find('=');
            if (eq == std::string::npos) return {std::nullopt, "--set needs KEY=VALUE, not \"" + kv + "\""};
            const std::string key = kv.substr(0, eq);
            if (!validKey(key)) return {std::nullopt, "--set: \"" + key + "\" is not a settings key"};
            o.settings.push_back({key, parseSettingValue(kv.substr(eq + 1))});
        } else if (a == "--load" || a == "--save") {
            const char* v = value(i, a);
            if (!v) return result;
            if (!*v) return {std::nullopt, std::string(a) + " needs a file name"};
            (a == "--load" ? o.load : o.save) = v;
        } else if (a == "--through-screen") {
            o.throughScreen = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return {std::nullopt, "unknown option \"" + std::string(a) + "\" (see --help)"};
        } else {
            // A lone "-" also gets here, as the test above needs more than one character, and
            // counts as a file name.
            if (haveFile) return {std::nullopt, "only one replay file, not also \"" + std::string(a) + "\""};
            o.file = std::string(a);
            haveFile = true;
        }
    }
    // --help works without a file or an output, so both paths may be empty when help is set.
    if (!o.help) {
        if (!haveFile) return {std::nullopt, "no replay file given (see --help)"};
        if (!haveOut) return {std::nullopt, "--out PICTURE.png is required"};
    }
    result.options = std::move(o);
    return result;
}

std::string helpText() {
    char defaults[512];
    std::snprintf(defaults, sizeof defaults,
                  "  A sample needs only t, x and y; the others default to a finger touch:\n"
                  "    force %g, max_force %g, radius %g points, type \"finger\",\n"
                  "    altitude %g and azimuth %g radians (used by a \"stylus\" sample).\n",
                  kDefaultForce, kDefaultMaxForce, kDefaultFingerRadius, kDefaultAltitude, kDefaultAzimuth);
    // Wrapped in std::string so that + joins text; two plain char pointers cannot be added.
    return std::string(
               "usage: quorvix-replay FILE.json --out PICTURE.png [--rate 60|120] [--device tablet|phone]\n"
               "                      [--set KEY=VALUE]... [--load ARCHIVE] [--save ARCHIVE] [--through-screen]\n"
               "\n"
               "Replays a recorded stroke file through a new drawing in the canvas's calling order and\n"
               "writes the flattened drawing (its layers over the paper, one pixel per page pixel) as PNG.\n"
               "\n"
               "  --out FILE       the picture to write (required)\n"
               "  --rate 60|120    display frames per second of the samples' own clock (default 60)\n"
               "  --device NAME    tablet (default) or phone; overrides the file's \"device\"\n"
               "  --set KEY=VALUE  writes a user default before the drawing is made: true/false (or\n"
               "                   yes/no) give a boolean, a number a number, anything else a string\n"
               "  --load ARCHIVE   starts from the drawing stored in that drawing file instead of a new page\n"
               "  --save ARCHIVE   writes the drawing's file (as the app saves it) after the actions\n"
               "  --through-screen replays the samples as touches through the screen's input path\n"
               "                   (drawing recogniser, stroke filter, canvas) on the headless shell\n"
               "\n"
               "The file:\n"
               "  {\"device\": \"tablet\", \"actions\": [ {\"stroke\": {\"tool\": T, \"samples\": [S, ...]}},\n"
               "                                    {\"undo\": 1}, {\"redo\": 1}, {\"tap\": S} ]}\n"
               "  T: hard_pencil, sketch_pencil, eraser, pressure_eraser or point_pencil. A stroke may\n"
               "  carry \"dial\" and \"tool_radius\", set on the tool (as by hand) before it starts; an\n"
               "  eraser stroke dialled to 80 or more (zero opacity) smudges. A tap goes to the active\n"
               "  tool, which must be an eraser.\n"
               "  S: {\"t\": seconds, \"x\": points, \"y\": points, \"force\": F, \"max_force\": M,\n"
               "      \"radius\": points, \"type\": \"finger\" | \"stylus\", \"altitude\": radians,\n"
               "      \"azimuth\": radians}, positions from the page's top-left corner.\n") +
           defaults +
           "\n"
           "The tools' random draws and clock follow the replay, so a replay repeats pixel for pixel.\n"
           "The drawing's files go to $QUORVIX_HOME, or to a temporary folder of the program's own.\n"
           "Exit status: 0 done, 2 a bad file or option (one line on stderr names it), 1 another failure.\n";
}

}  // namespace qvx::replay
