#pragma once
// Build switches: what this build of the app offers. Constants, so code behind a switch that
// is off still compiles and stays tested where it is cheap.

#include <cstdint>

namespace qvx {

struct Features {
    Features() = delete;
    // The gallery's layered tile display and layer swapping.
    static constexpr bool supportsLayers() { return false; }
    // Editing blank pages from the gallery.
    static constexpr bool supportsBlankEditing() { return false; }
    // The colour tools offer drawing under the marks.
    static constexpr bool supportsUnderDrawing() { return true; }
    // An over-drawing canvas and scratch.
    static constexpr bool supportsOverDrawing() { return false; }
    // The drawing's undo depth.
    static constexpr std::int64_t supportedUndoLevels() { return 125; }
};

}  // namespace qvx
