/*
 * Turns the text of a replay file into typed action records, or into a single error line. The text
 * is first parsed as JSON, then walked from the root through actions and strokes down to samples,
 * with the path of the current value passed along. A helper that meets a bad value throws with
 * that path, and the entry point catches it, so the first problem found ends the walk. One running
 * sample count is shared by all actions, which makes the sample limit apply to the whole file.
 */
#include "ReplayFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qvx::replay {

namespace {

using Json = nlohmann::json;

// A problem at a JSON path; caught once at the top.
struct BadValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn lets callers use a value right after its check, and lets action() end in a call
// to it without a return.
[[noreturn]] void fail(const std::string& path, const std::string& problem) {
    throw BadValue(path + ": " + problem);
}

std::string describe(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::discarded: return "nothing";
        default: return "a number";
    }
}

// Refusing unknown keys turns a misspelt optional field into an error, where it would otherwise
// silently take its default. The value must already be known to be an object, since array elements
// have no keys.
void onlyKeys(const Json& object, const std::string& path, std::initializer_list<std::string_view> allowed) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end())
            fail(path, "unknown key \"" + it.key() + "\"");
    }
}

double number(const Json& j, const std::string& path, double lo, double hi) {
    if (!j.is_number()) fail(path, "must be a number, not " + describe(j));
    const double v = j.get<double>();
    // Tested before the range because NaN compares false with both bounds and would slip through.
    if (!std::isfinite(v)) fail(path, "must be a finite number");
    // Both bounds are themselves allowed.
    if (v < lo || v > hi) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%g is out of range [%g, %g]", v, lo, hi);
        fail(path, buf);
    }
    return v;
}

double optionalNumber(const Json& object, const char* key, const std::string& path, double fallback, double lo,
                      double hi) {
    auto it = object.find(key);
    // Only a missing key gets the fallback; an explicit null goes on to number() and is refused.
    if (it == object.end()) return fallback;
    return number(*it, path + "." + key, lo, hi);
}

// The reference points into the parsed tree, so it is good only as long as that tree lives.
const Json& required(const Json& object, const char* key, const std::string& path) {
    auto it = object.find(key);
    if (it == object.end()) fail(path, std::string("missing \"") + key + "\"");
    return *it;
}

Sample sample(const Json& j, const std::string& path) {
    if (!j.is_object()) fail(path, "a sample must be an object, not " + describe(j));
    onlyKeys(j, path, {"t", "x", "y", "force", "max_force", "radius", "type", "altitude", "azimuth"});
    Sample s;
    s.t = number(required(j, "t", path), path + ".t", 0, kMaxTime);
    s.x = number(required(j, "x", path), path + ".x", -kMaxCoordinate, kMaxCoordinate);
    s.y = number(required(j, "y", path), path + ".y", -kMaxCoordinate, kMaxCoordinate);
    s.force = optionalNumber(j, "force", path, kDefaultForce, 0, kMaxForce);
    s.max_force = optionalNumber(j, "max_force", path, kDefaultMaxForce, 0, kMaxForce);
    // The range check above lets 0 through, but the driver divides the force by this value, so
    // zero needs its own refusal.
    if (!(s.max_force > 0)) fail(path + ".max_force", "must be above 0");
    s.radius = optionalNumber(j, "radius", path, kDefaultFingerRadius, 0, kMaxRadius);
    s.altitude = optionalNumber(j, "altitude", path, kDefaultAltitude, 0, M_PI / 2);
    s.azimuth = optionalNumber(j, "azimuth", path, kDefaultAzimuth, -2 * M_PI, 2 * M_PI);
    // Without a type the sample stays a finger, the record's default.
    if (auto it = j.find("type"); it != j.end()) {
        if (!it->is_string()) fail(path + ".type", "must be \"finger\" or \"stylus\", not " + describe(*it));
        const std::string type = it->get<std::string>();
        if (type == "finger") s.type = TouchKind::Finger;
        else if (type == "stylus") s.type = TouchKind::Stylus;
        else fail(path + ".type", "must be \"finger\" or \"stylus\", not \"" + type + "\"");
    }
    return s;
}

long repeatCount(const Json& j, const std::string& path) {
    // The JSON type decides, not the value: 2 is accepted, 2.0 is refused as a floating-point
    // number.
    if (!j.is_number_integer() && !j.is_number_unsigned())
        fail(path, "must be a whole number of steps, not " + describe(j));
    // An unsigned number too large for long long turns negative here and then fails the lower
    // bound.
    const long long v = j.get<long long>();
    if (v < 1 || v > kMaxRepeat) fail(path, "must be between 1 and " + std::to_string(kMaxRepeat));
    return long(v);
}

// Adds its samples to `samplesSoFar`, which the caller keeps across all actions.
StrokeAction strokeAction(const Json& j, const std::string& path, std::size_t& samplesSoFar) {
    if (!j.is_object()) fail(path, "a stroke must be an object, not " + describe(j));
    onlyKeys(j, path, {"tool", "samples", "dial", "tool_radius"});
    StrokeAction stroke;
    const Json& tool = required(j, "tool", path);
    if (!tool.is_string()) fail(path + ".tool", "must be a tool name, not " + describe(tool));
    stroke.tool = tool.get<std::string>();
    if (std::find(std::begin(kToolNames), std::end(kToolNames), stroke.tool) == std::end(kToolNames))
        fail(path + ".tool", "unknown tool \"" + stroke.tool +
                                 "\" (hard_pencil, sketch_pencil, eraser, pressure_eraser or point_pencil)");
    if (auto it = j.find("dial"); it != j.end()) stroke.dial = number(*it, path + ".dial", 0, 1000);
    if (auto it = j.find("tool_radius"); it != j.end())
        stroke.tool_radius = number(*it, path + ".tool_radius", 0, kMaxRadius);
    const Json& samples = required(j, "samples", path);
    const std::string spath = path + ".samples";
    if (!samples.is_array()) fail(spath, "must be an array, not " + describe(samples));
    if (samples.empty()) fail(spath, "a stroke needs at least one sample");
    // Counted before the reserve and before any sample is read, so an oversized array is refused
    // without building records for it.
    samplesSoFar += samples.size();
    if (samplesSoFar > kMaxSamplesPerFile)
        fail(spath, "more than " + std::to_string(kMaxSamplesPerFile) + " samples in the file");
    stroke.samples.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string ipath = spath + "[" + std::to_string(i) + "]";
        Sample s = sample(samples[i], ipath);
        // Equal times pass. Order is checked within one stroke only; a later stroke may start at
        // an earlier time, which the driver moves up to the time it has reached.
        if (!stroke.samples.empty() && s.t < stroke.samples.back().t)
            fail(ipath + ".t", "goes back in time (samples must be in time order)");
        stroke.samples.push_back(s);
    }
    return stroke;
}

Action action(const Json& j, const std::string& path, std::size_t& samplesSoFar) {
    // With exactly one key, begin() below is certain to be the action's name and value.
    if (!j.is_object() || j.size() != 1)
        fail(path, "an action must be an object with exactly one of \"stroke\", \"undo\", \"redo\", \"tap\"");
    const std::string key = j.begin().key();
    const Json& value = j.begin().value();
    const std::string vpath = path + "." + key;
    if (key == "stroke") return strokeAction(value, vpath, samplesSoFar);
    if (key == "undo") return UndoAction{repeatCount(value, vpath)};
    if (key == "redo") return RedoAction{repeatCount(value, vpath)};
    if (key == "tap") {
        // A tap counts as one sample toward the same limit as the strokes.
        if (++samplesSoFar > kMaxSamplesPerFile) fail(vpath, "too many samples in the file");
        return TapAction{sample(value, vpath)};
    }
    fail(path, "unknown action \"" + key + "\" (stroke, undo, redo or tap)");
}

}  // namespace

ParseResult parseReplayText(std::string_view text) {
    ParseResult result;
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        result.error = "not valid JSON (at byte " + std::to_string(e.byte) + ")";
        return result;
    } catch (const std::exception&) {
        // Reached by failures that are not syntax errors, such as a number too large for a double,
        // which the library reports with a different exception type.
        result.error = "not valid JSON";
        return result;
    }
    // A separate block from the parsing, so that a well-formed file with a bad value is reported
    // by path and not as broken JSON.
    try {
        if (!root.is_object()) fail("$", "the file must hold a JSON object, not " + describe(root));
        onlyKeys(root, "$", {"device", "actions"});
        ReplayFile file;
        if (auto it = root.find("device"); it != root.end()) {
            if (!it->is_string()) fail("device", "must be \"tablet\" or \"phone\", not " + describe(*it));
            const std::string device = it->get<std::string>();
            if (device != "tablet" && device != "phone")
                fail("device", "must be \"tablet\" or \"phone\", not \"" + device + "\"");
            file.device = device;
        }
        const Json& actions = required(root, "actions", "$");
        if (!actions.is_array()) fail("actions", "must be an array, not " + describe(actions));
        // Checked before the loop, so a file over the limit is refused before its first action is
        // read.
        if (actions.size() > kMaxActions) fail("actions", "more than " + std::to_string(kMaxActions) + " actions");
        std::size_t samples = 0;
        for (std::size_t i = 0; i < actions.size(); ++i)
            file.actions.push_back(action(actions[i], "actions[" + std::to_string(i) + "]", samples));
        // Set only after the last action has passed, so a caller gets either a complete file or an
        // error, not a partial list.
        result.file = std::move(file);
    } catch (const BadValue& e) {
        result.error = e.what();
    } catch (const std::exception& e) {
        // nlohmann's own type errors, should a check above have missed one.
        result.error = std::string("unreadable value: ") + e.what();
    }
    return result;
}

}  // namespace qvx::replay
