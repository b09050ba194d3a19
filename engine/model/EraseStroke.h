#pragma once
// The undo entry of an eraser stroke or tap. Pixels come back through the cell snapshots of
// Stroke; the points the eraser removed from the layer's index (the erased list) go back into
// the index on undo and leave it again on redo.

#include "engine/model/Stroke.h"

namespace qvx {

class Drawing;

class EraseStroke : public Stroke {
public:
    // initWithLayer:andTransform:andID: — no scratch, an empty erased list.
    EraseStroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID);
    // initWithLayer:andTransform:andID:Scratch: as the drawing prepares its erase entries.
    EraseStroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID, BitmapContext* scratch);
    // initWithDrawing:andID: — on the drawing's layer 0 with the drawing's transform.
    static std::unique_ptr<EraseStroke> initWithDrawing(Drawing& drawing, std::uint64_t ID);

    bool eraser() const override { return true; }

    // Appends a copy of each point (positions in layer space) to the erased list.
    void addErasedPoints(const SketchPointList& points, bool doRelease);
    const SketchPointList& erasedPoints() const { return erasedPoints_; }

    // Takes the undo snapshot and releases the layer copy, without moving points.
    void strokeEnd(const QVXPoint& sample);
    using Stroke::strokeEnd;

    // Stroke's undo, then every erased point (deleted cleared) goes back into H.
    bool undo(SpatialHash* H) override;
    // Stroke's redo, then every erased point's position leaves H.
    bool redo(SpatialHash* H) override;

    Drawing* drawing = nullptr;  // not owned

private:
    SketchPointList erasedPoints_;
    bool erasedPointsRestored_ = false;  // undo put them back into the index
};

}  // namespace qvx
