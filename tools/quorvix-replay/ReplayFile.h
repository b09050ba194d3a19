#pragma once
// The recorded stroke file, read into plain records that know nothing of the engine (the same
// files are later replayed as touches through the screen):
//
//   {"device": "tablet", "actions": [
//      {"stroke": {"tool": "eraser", "dial": 0, "tool_radius": 20, "samples": [S, ...]}},
//      {"undo": 1}, {"redo": 1}, {"tap": S} ]}
//
// A sample S is {"t", "x", "y", "force", "max_force", "radius", "type", "altitude", "azimuth"};
// only t, x and y are required, the rest default to a finger touch (kDefault* below).
// Positions are page points from the top-left corner, times seconds, angles radians.
//
// Every problem is answered as one line naming the JSON path of the bad value
// ("actions[2].stroke.samples[5].force: must be a number"), never by throwing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qvx::replay {

// What a sample defaults to when the file leaves a field out.
inline constexpr double kDefaultForce = 0.5;
inline constexpr double kDefaultMaxForce = 1.0;
inline constexpr double kDefaultFingerRadius = 20.0;
inline constexpr double kDefaultAltitude = 1.2;
inline constexpr double kDefaultAzimuth = 0.0;

// Bounds that keep a hostile file from running for ever or eating the machine.
inline constexpr double kMaxTime = 3600.0;             // seconds
inline constexpr double kMaxCoordinate = 100000.0;     // points
inline constexpr double kMaxRadius = 1000.0;           // points
inline constexpr double kMaxForce = 1000.0;
inline constexpr std::size_t kMaxSamplesPerFile = 1000000;
inline constexpr std::size_t kMaxActions = 100000;
inline constexpr long kMaxRepeat = 1000;               // undo / redo counts
inline constexpr std::size_t kMaxFileBytes = 256u << 20;

enum class TouchKind { Finger, Stylus };

struct Sample {
    double t = 0;
    double x = 0;
    double y = 0;
    double force = kDefaultForce;
    double max_force = kDefaultMaxForce;
    double radius = kDefaultFingerRadius;
    TouchKind type = TouchKind::Finger;
    double altitude = kDefaultAltitude;
    double azimuth = kDefaultAzimuth;
};

// The tool slots of a drawing a stroke can name.
inline constexpr std::string_view kToolNames[] = {"hard_pencil", "sketch_pencil", "eraser",
                                                  "pressure_eraser", "point_pencil"};

struct StrokeAction {
    std::string tool;
    std::vector<Sample> samples;  // at least one, in time order
    std::optional<double> dial;         // set on the tool before the stroke starts
    std::optional<double> tool_radius;  // likewise, in the tool's own units
};
struct UndoAction {
    long count = 1;
};
struct RedoAction {
    long count = 1;
};
struct TapAction {
    Sample sample;
};
using Action = std::variant<StrokeAction, UndoAction, RedoAction, TapAction>;

struct ReplayFile {
    std::optional<std::string> device;  // "tablet" or "phone"
    std::vector<Action> actions;
};

struct ParseResult {
    std::optional<ReplayFile> file;
    std::string error;  // one line, set when file is empty
};

// Parses the text of a replay file.
ParseResult parseReplayText(std::string_view text);

}  // namespace qvx::replay
