#pragma once
// The undo entry of a clear of the layer. Its snapshots cover every 128-pixel cell; it keeps the
// layer index's points from before the clear, so undo brings back pixels and points and redo
// removes them again.

#include "engine/model/Stroke.h"

namespace qvx {

class ClearLayer : public Stroke {
public:
    static constexpr int kUndoDeleteAction = 61;  // "ProgramAction_UndoDelete"

    // initWithLayer:andTransform:andID: — copies every non-deleted point of the layer's index.
    ClearLayer(Layer* layer, const AffineTransform& transform, std::uint64_t ID);

    std::unique_ptr<AbstractContext> getAbstractContextForUndo() override;
    // Takes the undo snapshot and empties the drawing's working index and the layer's index;
    // the drawing clears the pixels afterwards.
    void do_action(const AffineTransform& T) override;
    // Counts action 61, Stroke's undo, then the erased points go back into H (copies).
    bool undo(SpatialHash* H) override;
    // Stroke's redo, then every erased point's position leaves H.
    bool redo(SpatialHash* H) override;

    const SketchPointList& erasedPoints() const { return erasedPoints_; }

private:
    SketchPointList erasedPoints_;
};

}  // namespace qvx
