#pragma once
// The undo entry of a move, scale or rotation of the whole layer. Its snapshots cover every
// 128-pixel cell of the layer, and it keeps the layer index's points before (originalPoints)
// and after (transformedPoints) the change, so undo and redo restore both pixels and points.

#include "engine/model/Stroke.h"

#include <optional>

namespace qvx {

class Drawing;

// What the entry reads of the canvas view that was moved: its transform (points, about its
// centre) and its layer's anchor point. The canvas view implements it; the engine never sees the
// view itself.
class CanvasTransformView {
public:
    virtual ~CanvasTransformView() = default;
    virtual AffineTransform viewTransform() const = 0;
    virtual Point viewAnchorPoint() const = 0;  // (0.5, 0.5) is the centre
};

class TransformImageStroke : public Stroke {
public:
    static constexpr std::size_t kPointCapacity = 1024;
    static constexpr const char* kRedoLog = "REDO TRANSFORM";

    // initWithDrawing:AndView:andLayer:andID: — on the drawing's layer at `layerIndex`. `view`
    // (not owned) is read during do_action only and may be null: the entry then changes nothing
    // (identity), since a missing view gives no transform to apply.
    TransformImageStroke(Drawing* drawing, const CanvasTransformView* view, std::uint64_t layerIndex,
                         std::uint64_t ID);
    // The same on a given layer (tests, and callers that hold the layer already).
    TransformImageStroke(Drawing* drawing, const CanvasTransformView* view, Layer* layer, std::uint64_t ID);

    // Full-layer snapshot of the layer copy.
    std::unique_ptr<AbstractContext> getAbstractContextForUndo() override;
    // Redraws the layer through the view's transform, keeps the index points in step and takes
    // the undo snapshot (of the layer as it was before).
    void do_action(const AffineTransform& T) override;
    void commitPoints();
    bool undo(SpatialHash* H) override;
    bool redo(SpatialHash* H) override;
    void addOriginalPoints(const SketchPointList& points);
    void addTransformedPoints(const SketchPointList& points);

    const SketchPointList& originalPoints() const { return originalPoints_; }
    const SketchPointList& transformedPoints() const { return transformedPoints_; }
    // The view transform used (identity without a view, or when the view's transform cannot be
    // inverted: a degenerate transform would wipe the layer).
    AffineTransform effectiveViewTransform() const;

    Drawing* drawing = nullptr;  // not owned

private:
    const CanvasTransformView* view_ = nullptr;  // not owned; read in do_action / commitPoints
    SketchPointList transformedPoints_;
    SketchPointList originalPoints_;
};

}  // namespace qvx
