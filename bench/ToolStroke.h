// One stroke driven through a drawing tool in the canvas's calling order, with its display
// frames taken on the way: the road the tool benchmarks time.
#pragma once

#include "FrameTiming.h"
#include "engine/model/Drawing.h"
#include "engine/model/QVXPoint.h"
#include "engine/tools/RenderStructure.h"
#include "engine/tools/base_pencil.h"
#include "platform/graphics/RectMath.h"

#include <functional>
#include <memory>

namespace qvx::bench {

// One display frame: the tool's next rule, composited into the drawing unless `composite` is
// off (then only the tool's own work is left). Answers whether there was a rule.
inline bool compositeNextRule(Drawing& d, base_pencil& tool, bool composite = true) {
    std::unique_ptr<RenderStructure> rule = tool.getNextRenderStructure();
    if (!rule) return false;
    if (composite && !rectIsEmpty(rule->TotalUpdateRec())) {
        d.updateDisplayContext(rule.get(), d.transform(), d.primarycontext(), d.getScratchContext());
    }
    return true;
}

struct ToolStroke {
    int samples = 0;          // samples after the first; sample `samples` also ends the stroke
    double sampleRate = 240;  // samples a second
    double frameRate = 120;   // display frames a second
};

// Samples 0..samples from `sampleAt`; a frame (timed into `frames` when given) wherever one is
// due between samples; `atTime` hears each sample's time before the tool does. After the end,
// one frame at once, the archived radius and dial back, frames until no rule is left, finalise.
inline void replayToolStroke(Drawing& drawing, base_pencil& tool, const ToolStroke& plan,
                             const std::function<QVXPoint(int)>& sampleAt, FrameStats* frames,
                             bool composite = true, const std::function<void(double)>& atTime = {}) {
    QVXPoint first = sampleAt(0);
    tool.archiveRadius();
    tool.archiveRotation();
    tool.HandleQVXPoint(first);
    tool.setDrawing(&drawing);
    tool.setTouchType(first.touchType);
    tool.strokeStart(first);
    double nextFrame = 1 / plan.frameRate;
    for (int i = 1; i <= plan.samples; ++i) {
        const double t = i / plan.sampleRate;
        while (nextFrame <= t) {
            const auto a = Clock::now();
            compositeNextRule(drawing, tool, composite);
            if (frames) frames->ms.push_back(msSince(a));
            nextFrame += 1 / plan.frameRate;
        }
        if (atTime) atTime(t);
        QVXPoint p = sampleAt(i);
        tool.HandleQVXPoint(p);
        tool.stroke(p);
    }
    QVXPoint end = sampleAt(plan.samples);
    tool.HandleQVXPoint(end);
    tool.strokeEnd(end);
    compositeNextRule(drawing, tool, composite);
    tool.restoreArchivedRadius();
    tool.restoreArchivedRotation();
    while (compositeNextRule(drawing, tool, composite)) {
    }
    tool.strokeFinalize(end);
}

}  // namespace qvx::bench
