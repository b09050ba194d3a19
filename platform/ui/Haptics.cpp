/*
 * The calls only write a debug line; addMotionEffect leaves its view unnamed because just the
 * intensity, to one decimal, goes into the trace.
 */
#include "platform/ui/Haptics.h"

#include "platform/foundation/Log.h"

namespace qvx {

void SelectionFeedbackGenerator::prepare() { debugLog("haptics: prepare"); }
void SelectionFeedbackGenerator::selectionChanged() { debugLog("haptics: selection changed"); }

namespace statusbar {
void setHidden(bool hidden) { debugLog("status bar: hidden %d", int(hidden)); }
}

namespace parallax {
void addMotionEffect(View&, double intensity) { debugLog("parallax: %.1f", intensity); }
}

}  // namespace qvx
