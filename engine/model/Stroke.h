#pragma once
// One entry of a drawing's stroke list, which is also its undo stack: the points of one pencil
// or eraser stroke and the undo and redo snapshots of the part of the layer the stroke changed.
//
// Life: prepared (a copy of the layer's pixels is taken at construction: the "before" image) ->
// drawing (points added in view space) -> ended (undo snapshot of the touched 128-pixel cells,
// layer copy released, points moved into layer space) -> undone (redo snapshot taken at the
// first undo) <-> redone -> released (releaseImageRef: no points, no snapshots, canUndo false).
//
// Ownership: the entry owns its points, fill points, snapshots, layer copy, colour and
// averagers. Its layer, layer manager, scratch bitmap and list neighbours are not owned: the
// drawing that owns the entry owns them too and outlives it. Points refer back to the entry
// (SketchPoint::stroke, SketchPoint::delegate) without owning it.
//
// Special entries (erase, layer transform, paste, clear) derive from it and override the
// virtual operations.

#include "engine/model/AbstractContext.h"
#include "engine/model/QVXPoint.h"
#include "engine/model/SketchPoint.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/RunningAverage.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

class Layer;
class LayerManager;

class Stroke : public BeforeDeallocDelegateProtocol, public Codable {
public:
    static constexpr const char* kClassName = "Stroke";
    static constexpr const char* kPointsKey = "points";
    static constexpr const char* kEraserKey = "eraser";
    static constexpr const char* kIDKey = "ID";
    static constexpr std::int64_t kAveragerWindow = 50;

    // initWithLayer:andTransform:andID:Scratch: — copies the layer's pixels (the "before"
    // image). `layer` must outlive the entry; `scratch` (not owned) may be null.
    Stroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID, BitmapContext* scratch);
    ~Stroke() override;
    Stroke(const Stroke&) = delete;
    Stroke& operator=(const Stroke&) = delete;

    // ---------------------------------------------------------------- stroke road
    virtual void strokeStart(const QVXPoint& sample, double radius);  // strokeStart:andRadius:
    // Stores a copy of p (strokeindex = its position, also set on p) and answers the copy.
    SketchPointRef stroke(const SketchPointRef& p);
    void AddFillPoint(const SketchPointRef& p);
    // Takes the undo snapshot, releases the layer copy and moves the points (and fill points)
    // into layer space by the inverse of T about the centre of the portrait screen.
    virtual void strokeEnd(const QVXPoint& sample, const AffineTransform& T);  // strokeEnd:WithTransform:
    // A new undo snapshot of the layer copy (the cells this entry's points touched); null when
    // there is no layer copy.
    virtual std::unique_ptr<AbstractContext> getAbstractContextForUndo();

    // ---------------------------------------------------------------- undo
    // Writes the undo snapshot back over the layer (taking the redo snapshot of the same cells
    // first, once) and marks the points deleted in H. Answers false when the layer could not be
    // fully restored (no snapshot, or a block whose cache file could not be read).
    virtual bool undo(SpatialHash* H);
    // Writes the redo snapshot back and unmarks the points. False when nothing could be
    // written (no redo snapshot) or a block failed.
    virtual bool redo(SpatialHash* H);
    virtual bool canUndo() const;
    bool hasImage() const { return canUndo(); }
    virtual void do_action(const AffineTransform& T);  // nothing here
    virtual bool eraser() const { return false; }

    // ---------------------------------------------------------------- accessors
    virtual BitmapContext* getContext() const;  // the layer's bitmap
    const std::optional<Color>& color() const { return color_; }
    void setColor(const Color& c) { color_ = Color(c.red(), c.green(), c.blue(), c.alpha()); }
    std::size_t count() const { return points_.size(); }
    SketchPointRef objectAtIndex(std::size_t i) const;  // null past the end
    const SketchPointList& points() const { return points_; }
    const SketchPointList& fillPoints() const { return fillpoints_; }
    double radius() const { return radius_; }
    Layer* layer() const { return layer_; }
    LayerManager* layerManager() const { return layerManager_; }
    void setLayerManager(LayerManager* m) { layerManager_ = m; }
    std::uint64_t strokeIndex() const { return strokeIndex_; }
    const AffineTransform& currentTransform() const { return currentTransform_; }
    void setCurrentTransform(const AffineTransform& t) { currentTransform_ = t; }
    BitmapContext* scratchContext() const { return scratchContext_; }
    double strokeendtime() const { return strokeendtime_; }
    double straightness() const { return straightness_; }
    double averagedeviation() const { return averagedeviation_; }
    double zoom() const { return zoom_; }
    void setZoom(double z) { zoom_ = z; }
    Point offset() const { return offset_; }
    void setOffset(Point p) { offset_ = p; }
    bool hasEnded() const { return ended_; }
    bool hasLayerCopy() const { return layerCopy_ != nullptr; }
    const BitmapContext* layerCopy() const { return layerCopy_.get(); }
    const AbstractContext* abstractContextForUndo() const { return abstractContextForUndo_.get(); }
    const AbstractContext* abstractContextForRedo() const { return abstractContextForRedo_.get(); }

    // The size (points) of the canvas output frame that maps the points' rects onto the layer
    // at the stroke's end: the size set here when not empty, else the layer's drawing's
    // outputFrameSize; while neither is known, the portrait screen size in points (the frame at
    // no zoom), so the snapshot never divides by an empty size.
    void setOutputFrameSize(Size s) { outputFrameSize_ = s; }
    Size outputFrameSize() const;

    // strokeBoundRect becomes its union with r.
    void updateRect(Rect r);
    Rect getUpdateRect() const { return strokeBoundRect; }

    RunningAverage& getAverager();
    RunningAverage& getRetraceAverager();

    // ---------------------------------------------------------------- memory
    // Moves both snapshots to the Caches folder (in the background) and sets isCached.
    void cache();
    void uncache();
    void didRecieveMemoryWarning();  // caches unless already cached
    // Gives up the undo data: the points leave the indexes' delegate lists, the point lists are
    // emptied, both snapshots freed. canUndo is false afterwards. `workingHash` (the drawing's
    // view-space index, not owned, may be null) also drops this entry as delegate.
    void releaseImageRef(SpatialHash* workingHash = nullptr);

    // BeforeDeallocDelegateProtocol: a point going away leaves the fill points.
    void onDealloc(SketchPoint* point) override;

    // ---------------------------------------------------------------- point queries
    // Walks back from the last point in growing steps; the index of a point within r of p, the
    // place where the limit m ended the walk, or 0.
    std::uint64_t findACollision(Point p, std::int32_t r, std::uint64_t m) const;
    // Points within d of the last point among the last m (0: all), newest first, the last point
    // included.
    SketchPointList FindHeadPointsWithMaxSpatialDist(double d, std::uint64_t m) const;
    // Point i-1 minus point i-2 for 2 <= i <= count, else (0, 0).
    Point vectorAtIndex(std::size_t i) const;
    double fillScore() const;
    void trim(std::size_t n);
    void removeObjectAtIndex(std::size_t i);
    void removeObjectAtPoint(Point p);
    std::vector<std::size_t> findCollisionPoints(Point p, double r) const;
    std::uint64_t findACollisionForward(Point p, std::int32_t r) const;
    // Adds the point's unit vector to the direction sums and updates averagedeviation.
    void updateStraightness(const SketchPoint& point);
    // The angle between two vectors; 0 when either is zero or the result is not a number.
    static double angleBetween(Point a, Point b);

    // ---------------------------------------------------------------- archive
    std::string className() const override { return kClassName; }
    void encodeWithCoder(ArchiveEncoder& coder) override;

    // Public flags of the entry.
    Rect strokeBoundRect = Rect::null();
    std::string name;
    bool soft = false;
    bool isCached = false;
    Stroke* next = nullptr;      // not owned: neighbour in the drawing's list
    Stroke* previous = nullptr;  // not owned

protected:
    // Writes a snapshot over the layer's bitmap with the identity, the bitmap's state saved.
    bool realizeOverLayer(AbstractContext& snapshot);
    void releaseLayerCopy() { layerCopy_.reset(); }
    void markEnded() { ended_ = true; }
    void setUndoSnapshot(std::unique_ptr<AbstractContext> s) { abstractContextForUndo_ = std::move(s); }
    // The points list for subclasses that empty it.
    SketchPointList& mutablePoints() { return points_; }

    std::unique_ptr<AbstractContext> abstractContextForUndo_;
    std::unique_ptr<AbstractContext> abstractContextForRedo_;

private:
    std::unique_ptr<RunningAverage> fillaverage_;
    std::unique_ptr<RunningAverage> retraceAverage_;
    double strokeendtime_ = 0;
    Layer* layer_;  // not owned
    std::optional<Color> color_;
    std::unique_ptr<BitmapContext> layerCopy_;
    double totalDX_ = 0, totalDY_ = 0, totalDeviationX_ = 0, totalDeviationY_ = 0;
    BitmapContext* scratchContext_;  // not owned
    std::uint64_t cnt_ = 0;
    SketchPointList fillpoints_;
    double zoom_ = 1;
    Point offset_;
    std::uint64_t strokeIndex_;
    LayerManager* layerManager_ = nullptr;  // not owned
    double averagedeviation_ = 0;
    double straightness_ = 0;
    SketchPointList points_;
    double radius_ = 0;
    AffineTransform currentTransform_;
    bool ended_ = false;  // strokeEnd ran: points are in layer space
    Size outputFrameSize_;
};

using StrokeRef = std::shared_ptr<Stroke>;

}  // namespace qvx
