// The road of one stroke through the drawing, the stroke list as undo stack, the undoable
// actions, and the working point index that mirrors the layer's index in view space.

#include "engine/model/ClearLayer.h"
#include "engine/model/Drawing.h"
#include "engine/model/EraseStroke.h"
#include "engine/model/PasteStroke.h"
#include "engine/model/Stroke.h"
#include "engine/model/TransformImageStroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/ImageContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx {

namespace {

// Takes a stroke from its first sample to an undoable entry and keeps two point indexes in step.
// strokeStart drops undone entries and appends a prepared one, stroke feeds it and the working
// index, strokeEnd ends the input, and finalizing carries the outcome to the layer's index and
// prepares the next entry. The list is also the undo stack: active_stroke_index_ names the newest
// applied entry, and -1 means none. The working index is in view space and the layer's in layer
// space, so points crossing over are mapped with transform() or its inverse. Prepared entries
// belong to one state of the layer and are remade when its picture changes.
constexpr const char* kDrawingStrokeStart = "DrawingStrokeStart";
constexpr const char* kActiveHashName = "Active_hash";
// In view points; the 25.0f in removePoint is the square of this radius.
constexpr double kNearSearchRadius = 5.0;
// Only has to exceed the search radius, so that the first point found on the stroke replaces it.
constexpr double kClosestStartDistance = 10000.0;

// Saves the bitmap's state, flips it to top-left space and makes it the current drawing target
// for as long as it lives.
class FlippedTarget {
public:
    // A null bitmap makes both constructor and destructor do nothing, so callers can pass an
    // entry's context untested.
    explicit FlippedTarget(BitmapContext* bitmap) : bitmap_(bitmap) {
        if (!bitmap_) return;
        bitmap_->saveGState();
        UtilClass::flipContext(bitmap_);
        pushContext(*bitmap_);
    }
    // Undoes the constructor's steps in reverse: the drawing target goes first, then the saved
    // state that holds the unflipped transform.
    ~FlippedTarget() {
        if (!bitmap_) return;
        popContext();
        bitmap_->restoreGState();
    }
    // A copy would pop the target and restore the state a second time.
    FlippedTarget(const FlippedTarget&) = delete;
    FlippedTarget& operator=(const FlippedTarget&) = delete;

private:
    // Borrowed: the bitmap has to outlive this object.
    BitmapContext* bitmap_;
};

}  // namespace

// ---------------------------------------------------------------------- helpers

Layer* Drawing::activeLayer() const {
    return layer_manager_ ? layer_manager_->getForegroundLayer() : nullptr;
}

SpatialHash* Drawing::activeLayerHash() const {
    Layer* layer = activeLayer();
    return layer ? layer->sketch_hash.get() : nullptr;
}

// Keeps entries 0 to active_stroke_index_: with index 2 and five entries, the last two go, and
// with -1 all go. The size is cast to signed because -1 would otherwise compare as a huge number.
void Drawing::dropRedoTail() {
    while (static_cast<std::int64_t>(strokes_.size()) > active_stroke_index_ + 1) removeLastStroke();
}

// ---------------------------------------------------------------------- stroke road

void Drawing::strokeStart(const QVXPoint& sample, double radius, bool soft) {
    if (locked()) return;
    // A stroke still waiting for its last rules is finished first: otherwise the redo-tail
    // drop below would take it for an undone entry, and its prepared slot would hand the same
    // entry back, merging two strokes into one undo step.
    if (current_stroke_) {
        if (stroking) strokeEnd(QVXPoint{});
        finalizeCurrentStroke(QVXPoint{});
    }
    stroking = true;
    // Must come before initializeNewStroke appends the new entry. The index itself moves only in
    // finalizeCurrentStroke, so a running stroke's entry lies past it.
    dropRedoTail();
    Stroke* entry = initializeNewStroke(sample, radius, soft);
    if (!entry) {
        // The flag was raised before the entry existed, so it has to be taken back, or
        // cancelStrokeInProgress would act on an older entry.
        stroking = false;
        logLine("%s: no layer to draw on; the stroke is ignored", __func__);
        return;
    }
    entry->strokeStart(sample, radius);
    if (postNotifications_) NotificationCenter::defaultCenter().post(kDrawingStrokeStart);
}

// Adds a point to the running entry and, if wanted, to the working index, and returns what the
// entry's own stroke call gives back. A drawn point is indexed as it is; an eraser point is
// indexed as a spiral of points that covers the tool's area.
SketchPointRef Drawing::stroke(const SketchPointRef& point) {
    if (!point) return nullptr;
    // Without an entry the tool is given the chance to start one from this point's place and
    // pressure.
    if (!current_stroke_) {
        QVXPoint sample;
        sample.location = point->CGPointValue;
        sample.force = point->pressure;
        if (ToolRef tool = active_tool()) tool->strokeStart(sample);
    }
    // Without an entry (a locked drawing) the point goes nowhere: neither the list nor the
    // index may hold a mark that the layer will not keep.
    if (!current_stroke_) return nullptr;
    SketchPointRef copy = current_stroke_->stroke(point);
    if (!doHash_ || point->skipHashAdd) return copy;

    if (!current_stroke_->eraser()) {
        hash()->addPoint(point);
        return copy;
    }
    ToolRef tool = active_tool();
    const double toolRadius = point->toolRadius;
    // One step for every 3 points of radius: a radius of 10 gives 3, and one below 3 gives 0,
    // which leaves the index unchanged.
    const auto n = static_cast<std::int64_t>(std::trunc(toolRadius / 3.0));
    if (n <= 0) return copy;
    const std::vector<Point> spiral = base_pencil::spiralPoints(point->CGPointValue, toolRadius, n);
    for (Point p : spiral) {
        // The eraser points name the current stroke, so removeAllPointsFromStroke can find them
        // again.
        SketchPointRef e = SketchPoint::newEraserPointWithCGPoint(p, current_stroke_, toolRadius);
        e->toolRadius = toolRadius;
        hash()->addPoint(e);
    }
    return copy;
}

void Drawing::tap(const SketchPointRef& point) {
    if (current_stroke_ && point) current_stroke_->stroke(point);
}

// Leaves current_stroke_ set, so the entry is still open for marks that arrive late.
// strokeFinalize closes it, and a strokeStart that comes first does so itself.
void Drawing::strokeEnd(const QVXPoint& sample) {
    (void)sample;
    if (!current_stroke_) return;
    // Any stroke that holds a point has put marks on the layer, however short it is.
    if (current_stroke_->count() > 0) setDirty(true);
    stroking = false;
    hash()->reduceFindCount();
    if (SpatialHash* layerHash = activeLayerHash()) layerHash->reduceFindCount();
}

void Drawing::strokeFinalize(const QVXPoint& sample) {
    if (!current_stroke_) {
        stroking = false;
        return;
    }
    finalizeCurrentStroke(sample);
}

// Ends and finalizes a tap in one step; a null sample is replaced by a default one.
void Drawing::tapEnd(const QVXPoint* sample) {
    setDirty(true);
    stroking = false;
    if (current_stroke_) finalizeCurrentStroke(sample ? *sample : QVXPoint{});
}

// Closes the running entry: the entry finishes its own work, the indexes are brought up to date,
// old undo data is released and the next entry is prepared. The entry stays in strokes_; only the
// pointers to it as the running one are dropped.
void Drawing::finalizeCurrentStroke(const QVXPoint& sample) {
    Stroke* entry = current_stroke_;
    if (!entry) return;
    const AffineTransform T = transform();
    QVXPoint handed = sample;
    handed.conext = scratchcontext2_.get();

    // The eraser's view-space reach, taken before the entry moves its points into layer space.
    struct Reach {
        Point at;
        double radius;
    };
    std::vector<Reach> reach;
    if (entry->eraser()) {
        reach.reserve(entry->count());
        for (const SketchPointRef& p : entry->points()) reach.push_back({p->CGPointValue, p->toolRadius});
    }

    entry->setOutputFrameSize(outputFrameSize_);
    entry->strokeEnd(handed, T);

    if (entry->eraser()) {
        const AffineTransform inverse = T.inverted();
        const Size screen = UtilClass::screenSizePotraitInPoints();
        SpatialHash* layerHash = activeLayerHash();
        SketchPointList erased;
        for (const Reach& r : reach) {
            // Takes every point within the eraser's reach out of both indexes, by its view
            // position in one and by its mapped position in the other. Since the point is gone
            // from the working index, a later overlapping reach does not record it again.
            for (const SketchPointRef& q : hash()->findAllPointsInPlace(r.at, r.radius)) {
                const Point viewPos = q->CGPointValue;
                hash()->removePoint(viewPos);
                const Point layerPos = transformPointAboutCenter(inverse, viewPos, screen);
                if (layerHash) layerHash->removePoint(layerPos);
                // A copy is recorded because its position is changed to layer space and its
                // deleted flag cleared, which must not alter the point found.
                SketchPointRef record = SketchPoint::copySketchPoint(*q);
                record->CGPointValue = layerPos;
                record->deleted = false;
                erased.push_back(std::move(record));
            }
        }
        // Kept in the entry so that undoing the erase gives the index its points back.
        if (auto* erase = dynamic_cast<EraseStroke*>(entry); erase && !erased.empty()) {
            erase->addErasedPoints(erased, false);
        }
    } else {
        copyWorkingHashIntoMasterHash(T);
    }

    current_stroke_ = nullptr;
    stroking = false;
    // The slot still shares the entry just finished. Left in place, it would be handed out again
    // by getNextDrawStroke or getNextEraseStroke.
    next_draw_stroke_.reset();
    next_erase_stroke_.reset();
    // From here on the entry counts as applied and can be undone.
    active_stroke_index_ = static_cast<std::int64_t>(strokes_.size()) - 1;
    cleanupUndo(kUndoLevels, kMaxUncached);
    prepNextStroke();
}

// Drops the running stroke as if it had not been made: layer pixels back from the entry's copy,
// its points out of the working index, the entry off the list, and scratch 1 rebuilt from the
// layer.
void Drawing::cancelStrokeInProgress() {
    if (!stroking) return;
    if (!strokes_.empty()) {
        // This shared pointer keeps the entry alive past pop_back, which the comparisons with the
        // prepared slots below rely on.
        StrokeRef last = strokes_.back();
        // What the stroke has composited so far goes too: the entry that could undo it is
        // dropped, so the marks would otherwise stay for good.
        if (last.get() == current_stroke_ && last->hasLayerCopy() && last->layer() && last->getContext()) {
            if (ImageRef before = last->layerCopy()->makeImage()) last->getContext()->replacePixels(*before);
            hash()->removeAllPointsFromStroke(last.get());
        }
        strokes_.pop_back();
        if (!strokes_.empty()) strokes_.back()->next = nullptr;
        // The prepared slot must not hand the cancelled entry (with its points) back.
        if (next_draw_stroke_ == last) next_draw_stroke_.reset();
        if (next_erase_stroke_ == last) next_erase_stroke_.reset();
    }
    current_stroke_ = nullptr;
    if (ToolRef tool = active_tool()) tool->cancelStrokes();
    // Marks not yet composited would otherwise show up with the next stroke.
    clearActiveToolStrokeBitmaps();
    stroking = false;
    active_stroke_index_ = static_cast<std::int64_t>(strokes_.size()) - 1;
    // Comes after the layer's pixels have been put back, since scratch 1 is cut from them.
    rebuildScratchContext();
    prepNextStroke();
}

Stroke* Drawing::getLastStroke() const { return strokes_.empty() ? nullptr : strokes_.back().get(); }

std::uint64_t Drawing::lastStrokeCount() const {
    const Stroke* last = getLastStroke();
    return last ? last->count() : 0;
}

SketchPointRef Drawing::objectAtIndex(std::uint64_t index) const {
    const Stroke* last = getLastStroke();
    return last ? last->objectAtIndex(index) : nullptr;
}

// An empty list gives the zero point, which cannot be told apart from a real point at the origin;
// lastStrokeCount() can settle it.
Point Drawing::vectorAtIndex(std::uint64_t index) const {
    const Stroke* last = getLastStroke();
    return last ? last->vectorAtIndex(index) : Point{};
}

// ---------------------------------------------------------------------- entries

void Drawing::prepNextStroke() {
    // Without a layer bitmap nothing is prepared, and the getNext methods try again when a stroke
    // starts.
    Layer* layer = activeLayer();
    if (!layer || !layer->context()) return;
    ToolRef tool = active_tool_;
    // Only the kind that suits the current tool is prepared. After a change of tool the other kind
    // is made on demand by its getNext method.
    if (tool && tool->isEraser()) {
        auto entry = std::make_shared<EraseStroke>(layer, transform(), strokeIndexCounter_, nullptr);
        entry->drawing = this;
        next_erase_stroke_ = std::move(entry);
    } else {
        next_draw_stroke_ = std::make_shared<Stroke>(layer, transform(), strokeIndexCounter_, scratchcontext1_.get());
    }
    // The number is used up even if the entry is thrown away, so numbers can have gaps but a
    // prepared entry does not share one with a later entry.
    ++strokeIndexCounter_;
}

void Drawing::resetDrawStrokePrep() {
    next_draw_stroke_.reset();
    next_erase_stroke_.reset();
}

Stroke* Drawing::getNextDrawStroke() {
    if (!next_draw_stroke_) {
        Layer* layer = activeLayer();
        if (!layer || !layer->context()) return nullptr;
        next_draw_stroke_ = std::make_shared<Stroke>(layer, transform(), strokeIndexCounter_++, scratchcontext1_.get());
    }
    // The view may have been zoomed or moved since the entry was prepared, so the transform is
    // renewed at each hand-out.
    next_draw_stroke_->setCurrentTransform(transform());
    return next_draw_stroke_.get();
}

Stroke* Drawing::getNextEraseStroke() {
    if (!next_erase_stroke_) {
        Layer* layer = activeLayer();
        if (!layer || !layer->context()) return nullptr;
        auto entry = std::make_shared<EraseStroke>(layer, transform(), strokeIndexCounter_++, nullptr);
        entry->drawing = this;
        next_erase_stroke_ = std::move(entry);
    }
    next_erase_stroke_->setCurrentTransform(transform());
    return next_erase_stroke_.get();
}

Stroke* Drawing::initializeNewStroke(const QVXPoint& sample, double radius, bool soft) {
    (void)sample;
    (void)radius;
    ToolRef tool = active_tool();
    const bool erasing = tool && tool->isEraser();
    Stroke* entry = erasing ? getNextEraseStroke() : getNextDrawStroke();
    if (!entry) return nullptr;
    // The list and the prepared slot share the entry until the stroke is finalized or removed,
    // while current_stroke_ only borrows it.
    StrokeRef owned = erasing ? next_erase_stroke_ : next_draw_stroke_;
    entry->setLayerManager(layer_manager_.get());
    entry->soft = soft;
    addStroke(owned);
    current_stroke_ = entry;
    if (tool && tool->drawColor()) entry->setColor(*tool->drawColor());
    return entry;
}

// strokes_ owns the entries; previous and next are plain pointers between neighbours, so every
// change of the list must also mend the links.
void Drawing::addStroke(StrokeRef entry) {
    if (!entry) return;
    if (!strokes_.empty()) {
        strokes_.back()->next = entry.get();
        entry->previous = strokes_.back().get();
    } else {
        entry->previous = nullptr;
    }
    entry->next = nullptr;
    strokes_.push_back(std::move(entry));
}

// Takes the newest entry off the list and returns it, still alive, to the caller. The neighbour
// link, current_stroke_ and the prepared slots are cleared if they name it, so none of them can
// bring it back.
StrokeRef Drawing::removeLastStroke() {
    if (strokes_.empty()) return nullptr;
    setDirty(true);
    StrokeRef last = strokes_.back();
    hash()->finalizeDeletes(last.get());
    strokes_.pop_back();
    if (!strokes_.empty()) strokes_.back()->next = nullptr;
    last->previous = nullptr;
    if (current_stroke_ == last.get()) current_stroke_ = nullptr;
    if (next_draw_stroke_ == last) next_draw_stroke_.reset();
    if (next_erase_stroke_ == last) next_erase_stroke_.reset();
    return last;
}

// Rebuilds the links from the order of strokes_. Each next starts as null and is filled in by the
// following entry, so the last one keeps null.
void Drawing::fixlist() {
    Stroke* previous = nullptr;
    for (const StrokeRef& s : strokes_) {
        s->previous = previous;
        s->next = nullptr;
        if (previous) previous->next = s.get();
        previous = s.get();
    }
}

// ---------------------------------------------------------------------- undo and redo

bool Drawing::undo() {
    if (active_stroke_index_ < 0 || strokes_.empty()) return false;
    // An index past the end is pulled back to the last entry before it is used as a subscript.
    if (active_stroke_index_ >= static_cast<std::int64_t>(strokes_.size())) {
        active_stroke_index_ = static_cast<std::int64_t>(strokes_.size()) - 1;
    }
    Stroke* entry = strokes_[static_cast<std::size_t>(active_stroke_index_)].get();
    // An entry past the undo depth has no snapshot: undoing it would move the index while the
    // picture stays, so undo stops there.
    if (!entry->canUndo()) return false;
    // The entry now counts as undone and can be redone, until a new stroke or action drops it.
    --active_stroke_index_;
    {
        // The inner block ends the flipped state before scratch 1 is rebuilt from the layer.
        FlippedTarget target(entry->getContext());
        if (!entry->undo(activeLayerHash())) logLine("%s: the layer could not be fully restored", __func__);
    }
    // The entry works on the layer's index, so the working index is built anew from that one.
    refreshActiveHashFromLayer();
    if (primarycontext()) buildPrimaryScratchContext(AffineTransform::identity(), primarycontext());
    setDirty(true);
    // The prepared entry belongs to the layer as it was before the undo, so a new one is made.
    // redo does the same.
    resetDrawStrokePrep();
    prepNextStroke();
    return true;
}

void Drawing::redo() {
    if (strokes_.empty()) return;
    // The entry after the active one is redone: with five entries and index 2 that is entry 3. The
    // upper bound keeps the subscript inside the list.
    active_stroke_index_ = std::min(active_stroke_index_ + 1, static_cast<std::int64_t>(strokes_.size()) - 1);
    Stroke* entry = strokes_[static_cast<std::size_t>(active_stroke_index_)].get();
    {
        FlippedTarget target(entry->getContext());
        if (!entry->redo(activeLayerHash())) logLine("%s: the layer could not be fully restored", __func__);
        copyMasterHashIntoWorkingHash(transform());
    }
    if (primarycontext()) buildPrimaryScratchContext(AffineTransform::identity(), primarycontext());
    // A redo changes the picture like any stroke: it must reach the file.
    setDirty(true);
    resetDrawStrokePrep();
    prepNextStroke();
}

// Makes the same checks as undo(), including the correction of an index past the end, so the
// answer matches what undo() would do.
bool Drawing::undoAvailable() {
    if (strokes_.empty()) return false;
    if (active_stroke_index_ >= static_cast<std::int64_t>(strokes_.size())) {
        active_stroke_index_ = static_cast<std::int64_t>(strokes_.size()) - 1;
    }
    if (active_stroke_index_ < 0) return false;
    return strokes_[static_cast<std::size_t>(active_stroke_index_)]->canUndo();
}

bool Drawing::redoAvailable() const {
    // With five entries, index 2 gives 3 < 5 and a redo is possible; index 4 gives 5 < 5 and none
    // is left.
    return active_stroke_index_ + 1 < static_cast<std::int64_t>(strokes_.size());
}

void Drawing::cleanupUndo(std::uint64_t levels, std::uint64_t maxUncached) {
    (void)maxUncached;
    const auto n = static_cast<std::int64_t>(strokes_.size());
    // The newest levels entries keep their undo data. With 25 entries and 20 levels, last is 4, so
    // entries 0 to 4 are released; with 20 entries or fewer it is negative and the loop does not
    // run.
    const std::int64_t last = n - static_cast<std::int64_t>(levels) - 1;
    const AffineTransform T = transform();
    for (std::int64_t i = last; i >= 0; --i) {
        Stroke& entry = *strokes_[static_cast<std::size_t>(i)];
        if (entry.count() == 0 && !entry.canUndo()) continue;  // released already
        releaseEntryUndoData(entry, T);
    }
    undoLevels_ = levels;
}

void Drawing::releaseEntryUndoData(Stroke& entry, const AffineTransform& t) {
    (void)t;
    // Only the entry's own points leave the indexes; newer strokes that pass close by keep
    // theirs.
    if (entry.count() > 0) {
        hash()->removeAllPointsFromStroke(&entry);
        if (SpatialHash* layerHash = activeLayerHash()) layerHash->removeAllPointsFromStroke(&entry);
    }
    entry.releaseImageRef(working_hash_.get());
}

// ---------------------------------------------------------------------- undoable actions

void Drawing::doAction(StrokeRef entry) {
    if (!entry) return;
    dropRedoTail();
    entry->do_action(transform());
    // Has to be read before the move below, which leaves entry empty.
    const bool isTransform = dynamic_cast<TransformImageStroke*>(entry.get()) != nullptr;
    addStroke(std::move(entry));
    active_stroke_index_ = static_cast<std::int64_t>(strokes_.size()) - 1;
    if (isTransform) prepNextStroke();
}

void Drawing::clearLayers() {
    Layer* layer0 = layer_manager_ ? layer_manager_->getLayer(0) : nullptr;
    if (!layer0) return;
    // The entry is made and run before the wiping below, while the layer still holds the old
    // picture.
    doAction(std::make_shared<ClearLayer>(layer0, AffineTransform::identity(), strokeIndexCounter_++));
    if (SpatialHash* layerHash = activeLayerHash()) layerHash->clearAll();
    const Rect layerRect{{0, 0}, layer_manager_->getLayerSize()};
    // Wipes at most the first two layers and copes with a list that is shorter.
    for (std::uint64_t i = 0; i < 2 && i < layer_manager_->layerCount(); ++i) {
        if (Layer* l = layer_manager_->getLayer(i); l && l->context()) {
            l->context()->saveGState();
            UtilClass::fillContext(l->context(), Color::clear(), layerRect);
            l->context()->restoreGState();
        }
    }
    clearPrimaryAndScratchContext();
    clearActiveToolStrokeBitmaps();
    resetDrawStrokePrep();
    prepNextStroke();
}

// An undoable clear: the picture goes through clearLayers, which puts an entry on the stack,
// unlike clearAll, which drops the stack.
void Drawing::deleteAll(const Color& color) {
    (void)color;
    clearScratchContextPrimary();
    clearScratchContextOverDraw();
    clearLayers();
    // The cleared page must reach the file whatever colour was asked for: otherwise the old
    // picture (and any unsaved strokes before the clear) would come back at the next launch.
    setDirty(true);
    cleanupUndo(kUndoLevels, kMaxUncached);
}

void Drawing::commitTransform(const CanvasTransformView* view) {
    Layer* layer = activeLayer();
    if (!layer) return;
    doAction(std::make_shared<TransformImageStroke>(this, view, layer, strokeIndexCounter_++));
}

ImageRef Drawing::paste(const AffineTransform& t) {
    Layer* layer = activeLayer();
    if (!layer) return nullptr;
    layer->drawing = this;
    // The counter is read but not advanced yet, so a paste without an image uses up no number.
    auto entry = std::make_shared<PasteStroke>(layer, t, strokeIndexCounter_);
    if (!entry->hasImage()) {
        // Nothing usable on the pasteboard: no entry, no change, nothing to save.
        logLine("%s: the pasteboard holds no image; nothing pasted", __func__);
        return nullptr;
    }
    ++strokeIndexCounter_;
    entry->drawing = this;
    ImageRef image = entry->Image();
    doAction(entry);
    if (primarycontext()) buildPrimaryScratchContext(AffineTransform::identity(), primarycontext());
    setDirty(true);
    return image;
}

// Starts over without a way back: the entries are dropped, both indexes and up to two layers are
// emptied, and the drawing counts as saved.
void Drawing::clearAll() {
    active_stroke_index_ = -1;
    // Cleared before the list, because it is a plain pointer to an entry that the list may be the
    // last to own.
    current_stroke_ = nullptr;
    strokes_.clear();
    hash()->clearAll();
    if (SpatialHash* layerHash = activeLayerHash()) layerHash->clearAll();
    if (layer_manager_) {
        const Rect layerRect{{0, 0}, layer_manager_->getLayerSize()};
        for (std::uint64_t i = 0; i < 2 && i < layer_manager_->layerCount(); ++i) {
            if (Layer* l = layer_manager_->getLayer(i); l && l->context()) {
                l->context()->saveGState();
                UtilClass::fillContext(l->context(), Color::clear(), layerRect);
                l->context()->restoreGState();
            }
        }
    }
    setBackgroundColor(currentPaperColor());
    clearActiveToolStrokeBitmaps();
    if (primarycontext()) buildPrimaryScratchContext(AffineTransform::identity(), primarycontext());
    // The prepared entries copied the layer before it was emptied; a stroke made with them
    // would undo back to the old picture.
    resetDrawStrokePrep();
    prepNextStroke();
    // Comes last, so that no earlier step can leave the flag set.
    setDirty(false);
}

// ---------------------------------------------------------------------- memory

void Drawing::didRecieveMemoryWarning() { cacheAllStrokes(); }

// Each round caches one entry, which then drops out of the search. The loop ends when none is left
// or when an entry stays uncached.
void Drawing::cacheAllStrokes() {
    // Bounded by the number of entries, in case an entry cannot be cached.
    for (std::size_t i = 0; i <= strokes_.size(); ++i) {
        if (!cacheStroke()) return;
    }
}

bool Drawing::cacheStroke() {
    Stroke* entry = findStrokeForMemoryWarning();
    if (!entry) return false;
    entry->didRecieveMemoryWarning();
    return entry->isCached;
}

// Searches from the front, so the oldest entries, which undo reaches last, are cached first.
Stroke* Drawing::findStrokeForMemoryWarning() const {
    for (const StrokeRef& s : strokes_) {
        if (!s->isCached) return s.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------- working point index

SpatialHash* Drawing::hash() {
    if (!working_hash_) {
        working_hash_ = std::make_shared<SpatialHash>();
        working_hash_->setName(kActiveHashName);
        working_hash_->delegate = this;
    }
    return working_hash_.get();
}

// The working index is emptied first, so without a layer index it ends up empty instead of stale.
void Drawing::refreshActiveHashFromLayer() {
    hash()->clearAll();
    SpatialHash* layerHash = activeLayerHash();
    if (!layerHash) return;
    SketchPointList points = layerHash->getPoints();
    transformPointsInPlace(points, transform());
    hash()->addWithToleranceBulk(points, kHashTolerance, true);
}

// Leads from layer space to view space, so t is used as it is; copyWorkingHashIntoMasterHash goes
// the other way with the inverse.
void Drawing::copyMasterHashIntoWorkingHash(const AffineTransform& t) {
    hash()->clearAll();
    if (SpatialHash* layerHash = activeLayerHash()) {
        SketchPointList points = layerHash->getPoints();
        transformPointsInPlace(points, t);
        hash()->addWithToleranceBulk(points, kHashTolerance, true);
    }
    activeHashIsCurrent_ = true;
}

void Drawing::copyWorkingHashIntoMasterHash(const AffineTransform& t) {
    SpatialHash* layerHash = activeLayerHash();
    if (!layerHash) {
        logLine("The layer does not have a spatial hash");
        return;
    }
    SketchPointList points = hash()->getMaybeFlaggedPoints(false, true);
    transformPointsInPlace(points, t.inverted());
    layerHash->addWithToleranceBulk(points, kHashTolerance, false);
}

// Both directions turn about the centre of the same portrait screen, so a point mapped with t and
// then with its inverse comes back to its place.
void Drawing::transformPointsInPlace(const SketchPointList& points, const AffineTransform& t) const {
    const Size screen = UtilClass::screenSizePotraitInPoints();
    for (const SketchPointRef& p : points) {
        if (p) p->CGPointValue = transformPointAboutCenter(t, p->CGPointValue, screen);
    }
}

void Drawing::clearHashes() {
    hash()->clearAll();
    if (SpatialHash* layerHash = activeLayerHash()) layerHash->clearAll();
}

// Passed on to both indexes, since either may refer to the object.
void Drawing::deprecateDelegate(const BeforeDeallocDelegateProtocol* object) {
    hash()->deprecateDelegate(object);
    if (SpatialHash* layerHash = activeLayerHash()) layerHash->deprecateDelegate(object);
}

SketchPointList Drawing::findPoints(Point p, double radius) { return hash()->findPoints(p, radius, false); }

// Picks the nearest indexed point of the given stroke within 5 points. If there is none the
// argument itself comes back, so the result is null only for a null argument. On equal distances
// the first one found stays.
SketchPointRef Drawing::findClosestPointOnStroke(const SketchPointRef& point, const Stroke* stroke) {
    if (!point) return point;
    const Point p = point->CGPointValue;
    SketchPointRef best;
    double bestDistance = kClosestStartDistance;
    for (const SketchPointRef& q : hash()->findPoints(p, kNearSearchRadius, true)) {
        if (q->stroke != stroke) continue;
        const double d = std::hypot(q->CGPointValue.x - p.x, q->CGPointValue.y - p.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = q;
        }
    }
    return best ? best : point;
}

void Drawing::removePoint(const SketchPointRef& point) {
    if (!point) return;
    const Point p = point->CGPointValue;
    for (const SketchPointRef& q : hash()->findPoints(p, kNearSearchRadius, true)) {
        // Only strokes still in the list are touched: a point may outlive the entry it names.
        if (Stroke* s = validateStroke(*q)) {
            // Runs backwards so that a removal does not shift the positions still to be visited;
            // the test before the decrement also suits an empty stroke.
            for (std::size_t i = s->count(); i-- > 0;) {
                const SketchPointRef sp = s->objectAtIndex(i);
                if (!sp) continue;
                const double dx = sp->CGPointValue.x - p.x, dy = sp->CGPointValue.y - p.y;
                // Compares squares and leaves out the edge: an offset of (3, 3.9) gives 24.21 and
                // the point goes, while (3, 4) gives exactly 25 and it stays.
                if (float(dx * dx + dy * dy) < 25.0f) s->removeObjectAtIndex(i);
            }
        }
        hash()->removePoint(q->CGPointValue);
    }
}

// Takes the points out of their strokes only; the working index keeps its own entries.
void Drawing::removeCollisionPoints(const SketchPointRef& point, int radius) {
    if (!point) return;
    for (const SketchPointRef& q : hash()->findPoints(point->CGPointValue, radius, true)) {
        if (Stroke* s = validateStroke(*q)) s->removeObjectAtPoint(q->CGPointValue);
    }
}

// Acts only while an erase entry is running; without a current stroke the cast gives null and the
// call is ignored. The points are moved in place from view to layer space, taken out of the
// layer's index and stored in the entry.
void Drawing::pointsDeleted(const SketchPointList& points) {
    auto* erase = dynamic_cast<EraseStroke*>(current_stroke_);
    if (!erase || strokes_.empty()) return;
    const AffineTransform inverse = transform().inverted();
    const Size screen = UtilClass::screenSizePotraitInPoints();
    SpatialHash* layerHash = activeLayerHash();
    for (const SketchPointRef& p : points) {
        if (!p) continue;
        const Point mapped = transformPointAboutCenter(inverse, p->CGPointValue, screen);
        if (layerHash) layerHash->removePoint(mapped);
        p->CGPointValue = mapped;
    }
    erase->addErasedPoints(points, false);
}

// Compares the point's stroke pointer with the live entries and does not follow it, so a pointer
// to a destroyed entry does no harm. If nothing matches, the pointer is cleared in the point
// itself.
Stroke* Drawing::validateStroke(SketchPoint& point) const {
    for (const StrokeRef& s : strokes_) {
        if (s.get() == point.stroke) return s.get();
    }
    point.stroke = nullptr;
    return nullptr;
}

}  // namespace qvx
