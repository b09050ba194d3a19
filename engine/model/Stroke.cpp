/*
 * Collects the points of a stroke and turns the pixels they touched into snapshots that undo and
 * redo write back to the layer's bitmap. The layer copy taken at construction feeds the undo
 * snapshot in strokeEnd, while the redo snapshot is cut from the live layer by the first undo, so
 * redo fails until an undo has run. strokeEnd also changes the coordinates of the stored points in
 * place, and the queries below read them in whichever space they hold at that moment.
 * releaseImageRef closes the path by detaching the points and dropping both snapshots.
 */
#include "engine/model/Stroke.h"

#include "engine/model/ContextManager.h"
#include "engine/model/Drawing.h"
#include "engine/model/Layer.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>

namespace qvx {

Stroke::Stroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID, BitmapContext* scratch)
    : layer_(layer),
      scratchContext_(scratch),
      strokeIndex_(ID),
      layerManager_(layer ? layer->layerManager : nullptr),
      currentTransform_(transform) {
    // The "before" image: later cells of it become the undo snapshot.
    if (layer_ && layer_->context()) layerCopy_ = layer_->context()->copy();
    // The entry stays usable for drawing: getAbstractContextForUndo then answers null, so after
    // strokeEnd canUndo is false and undo returns without touching the layer.
    if (!layerCopy_) logLine("Stroke %llu has no layer copy: it cannot be undone", (unsigned long long)ID);
}

// Points are shared, so one may outlive the entry. Only a delegate that still names this entry is
// cleared; one set to another object stays.
Stroke::~Stroke() {
    color_.reset();
    // The lists are dropped here; the points must not call back into a half-destroyed entry.
    for (const auto& p : points_) if (p->delegate == this) p->delegate = nullptr;
    for (const auto& p : fillpoints_) if (p->delegate == this) p->delegate = nullptr;
    points_.clear();
    fillpoints_.clear();
    abstractContextForUndo_.reset();
    abstractContextForRedo_.reset();
    layerCopy_.reset();
}

void Stroke::strokeStart(const QVXPoint&, double radius) {
    straightness_ = 0;
    radius_ = radius;
    strokeBoundRect = Rect::null();
    totalDX_ = 0;
    totalDY_ = 0;
}

// Copying lets strokeEnd move the stored point without moving the caller's p. The returned copy is
// the stored object itself, so its holder does see that move. The index is read before the push,
// so the first point gets 0.
SketchPointRef Stroke::stroke(const SketchPointRef& p) {
    if (!p) return nullptr;
    SketchPointRef c = SketchPoint::copySketchPoint(*p);
    c->strokeindex = points_.size();
    p->strokeindex = c->strokeindex;
    c->delegate = this;
    points_.push_back(c);
    return c;
}

void Stroke::AddFillPoint(const SketchPointRef& p) {
    if (!p) return;
    SketchPointRef c = SketchPoint::copySketchPoint(*p);
    c->delegate = this;
    fillpoints_.push_back(std::move(c));
}

// Both sides must be positive for a size to count: 300 by 0 is treated as unset and falls through
// to the next source.
Size Stroke::outputFrameSize() const {
    if (outputFrameSize_.width > 0 && outputFrameSize_.height > 0) return outputFrameSize_;
    if (layer_ && layer_->drawing) {
        const Size s = layer_->drawing->outputFrameSize();
        if (s.width > 0 && s.height > 0) return s;
    }
    return UtilClassScreen::screenSizePotraitInPoints();
}

std::unique_ptr<AbstractContext> Stroke::getAbstractContextForUndo() {
    if (!layerCopy_) return nullptr;
    return ContextManager::compressContext(*layerCopy_, *this, outputFrameSize());
}

void Stroke::strokeEnd(const QVXPoint&, const AffineTransform& T) {
    if (ended_) {
        // A second end would move the points again and lose the snapshot.
        logLine("Stroke %llu ended twice; the second end is ignored", (unsigned long long)strokeIndex_);
        return;
    }
    strokeendtime_ = UtilClassScreen::timestamp();
    // Must come before the points move and before the layer copy is freed: the snapshot is cut
    // from that copy, and its cells are chosen from the points' view-space positions.
    abstractContextForUndo_ = getAbstractContextForUndo();
    layerCopy_.reset();
    const AffineTransform inverse = T.inverted();
    const Size screen = UtilClassScreen::screenSizePotraitInPoints();
    for (const auto& p : points_) p->CGPointValue = transformPointAboutCenter(inverse, p->CGPointValue, screen);
    for (const auto& p : fillpoints_) p->CGPointValue = transformPointAboutCenter(inverse, p->CGPointValue, screen);
    ended_ = true;
}

// getContext is virtual, so a subclass that overrides it also redirects where its snapshots are
// written.
bool Stroke::realizeOverLayer(AbstractContext& snapshot) {
    BitmapContext* target = getContext();
    if (!target) return false;
    // Blocks write exact pixels whatever the bitmap's transform, so callers' flips do not matter.
    return snapshot.realizeContextOverContext(*target, AffineTransform::identity());
}

bool Stroke::undo(SpatialHash* H) {
    BitmapContext* target = getContext();
    if (!abstractContextForUndo_ || !target) return false;
    // Has to happen before the restore below overwrites these pixels. Later undos reuse the
    // snapshot.
    if (!abstractContextForRedo_) {
        // The same cells as they are now: the "after" pixels. Cut straight from the layer; the
        // cut copies the pixels, so no copy of the whole layer is needed.
        abstractContextForRedo_ = ContextManager::compressContext(*target, *abstractContextForUndo_);
        // A snapshot created after cache() ran would otherwise stay in memory while isCached says
        // both are out.
        if (isCached) abstractContextForRedo_->cache();
    }
    const bool restored = realizeOverLayer(*abstractContextForUndo_);
    // After strokeEnd the points hold layer-space positions, which suit a layer's index rather
    // than the view-space working one.
    if (H) {
        H->markAsDeleted(points_, true);
        H->markAsDeleted(fillpoints_, true);
    }
    return restored;
}

bool Stroke::redo(SpatialHash* H) {
    if (!abstractContextForRedo_) return false;
    const bool restored = realizeOverLayer(*abstractContextForRedo_);
    if (H) {
        H->markAsDeleted(points_, false);
        H->markAsDeleted(fillpoints_, false);
    }
    return restored;
}

bool Stroke::canUndo() const { return abstractContextForUndo_ != nullptr; }

void Stroke::do_action(const AffineTransform&) {}

BitmapContext* Stroke::getContext() const { return layer_ ? layer_->context() : nullptr; }

SketchPointRef Stroke::objectAtIndex(std::size_t i) const { return i < points_.size() ? points_[i] : nullptr; }

void Stroke::updateRect(Rect r) { strokeBoundRect = rectUnion(strokeBoundRect, r); }

// Created on first use and kept until the entry dies, so the returned reference stays valid that
// long.
RunningAverage& Stroke::getAverager() {
    if (!fillaverage_) fillaverage_ = std::make_unique<RunningAverage>(kAveragerWindow);
    return *fillaverage_;
}

RunningAverage& Stroke::getRetraceAverager() {
    if (!retraceAverage_) retraceAverage_ = std::make_unique<RunningAverage>(kAveragerWindow);
    return *retraceAverage_;
}

void Stroke::cache() {
    if (abstractContextForRedo_) abstractContextForRedo_->cache();
    if (abstractContextForUndo_) abstractContextForUndo_->cache();
    isCached = true;
}

void Stroke::uncache() {
    if (abstractContextForRedo_) abstractContextForRedo_->unCache();
    if (abstractContextForUndo_) abstractContextForUndo_->unCache();
    isCached = false;
}

void Stroke::didRecieveMemoryWarning() {
    if (!isCached) cache();
}

// The indexes are told first, then the entry's own points are detached and dropped. A repeated
// call finds both lists empty and skips the indexes.
void Stroke::releaseImageRef(SpatialHash* workingHash) {
    if (!points_.empty() || !fillpoints_.empty()) {
        if (layer_ && layer_->sketch_hash) layer_->sketch_hash->deprecateDelegate(this);
        if (workingHash) workingHash->deprecateDelegate(this);
    }
    for (const auto& p : points_) if (p->delegate == this) p->delegate = nullptr;
    for (const auto& p : fillpoints_) if (p->delegate == this) p->delegate = nullptr;
    points_.clear();
    fillpoints_.clear();
    abstractContextForUndo_.reset();
    abstractContextForRedo_.reset();
}

void Stroke::onDealloc(SketchPoint* point) {
    if (!point) return;
    point->delegate = nullptr;
    std::erase_if(fillpoints_, [point](const SketchPointRef& p) { return p.get() == point; });
}

// ------------------------------------------------------------------------------ point queries

std::uint64_t Stroke::findACollision(Point p, std::int32_t r, std::uint64_t m) const {
    // Distances are squared: r = 10 gives limits 100 and 300. Each point beyond the far limit
    // lengthens the step, so from 100 points the walk tries 99, 97, 94; a nearer one resets it to
    // 1. Widening r to 64 bits before multiplying avoids overflow. Index 0 is not tested.
    const std::int64_t n = std::int64_t(points_.size());
    if (n <= 1) return 0;
    std::int64_t i = n - 1;
    std::int64_t step = 1;
    const float nearLimit = float(std::int64_t(r) * r);
    const float farLimit = float(3 * std::int64_t(r) * r);
    while (i > 0) {
        if (m > 0 && std::uint64_t(n - i) >= m) break;
        const float d = squaredDistance(points_[std::size_t(i)]->CGPointValue, p);
        if (d <= nearLimit) break;
        step = d > farLimit ? step + 1 : 1;
        i -= step;
    }
    return i > 0 ? std::uint64_t(i) : 0;
}

// m limits the points visited, not those accepted, and a point beyond d does not stop the walk:
// with m = 5 and two of them too far, three are returned.
SketchPointList Stroke::FindHeadPointsWithMaxSpatialDist(double d, std::uint64_t m) const {
    SketchPointList answer;
    if (points_.empty()) return answer;
    const Point last = points_.back()->CGPointValue;
    std::uint64_t visited = 0;
    for (std::size_t k = points_.size(); k-- > 0;) {
        if (m > 0 && visited >= m) break;
        ++visited;
        if (double(pointDistance(points_[k]->CGPointValue, last)) <= d) answer.push_back(points_[k]);
    }
    return answer;
}

// i may equal the count, which gives the newest segment: with three points, i = 3 yields point 2
// minus point 1.
Point Stroke::vectorAtIndex(std::size_t i) const {
    if (i < 2 || i > points_.size()) return {0, 0};
    return subtractPoints(points_[i - 1]->CGPointValue, points_[i - 2]->CGPointValue);
}

// The curve's input is fill points per stroke point, so 10 over 40 gives 0.25. The empty check
// prevents a division by zero.
double Stroke::fillScore() const {
    if (points_.empty()) return 0;
    return logisticCurve(double(fillpoints_.size()) / double(points_.size()), 1, 1, 2);
}

void Stroke::trim(std::size_t n) {
    if (n > points_.size()) {
        points_.clear();
        return;
    }
    // Drops the oldest points and keeps the newest n: 10 points trimmed to 3 lose the first 7. The
    // strokeindex of the survivors is not renumbered.
    points_.erase(points_.begin(), points_.begin() + std::ptrdiff_t(points_.size() - n));
}

void Stroke::removeObjectAtIndex(std::size_t i) {
    if (i < points_.size()) points_.erase(points_.begin() + std::ptrdiff_t(i));
}

// Removes each exact match, duplicates included. Going backwards keeps the positions still to be
// visited unchanged by an erase.
void Stroke::removeObjectAtPoint(Point p) {
    for (std::size_t k = points_.size(); k-- > 0;)
        if (points_[k]->CGPointValue == p) points_.erase(points_.begin() + std::ptrdiff_t(k));
}

std::vector<std::size_t> Stroke::findCollisionPoints(Point p, double r) const {
    std::vector<std::size_t> answer;
    for (std::size_t k = 0; k < points_.size(); ++k)
        if (double(pointDistance(points_[k]->CGPointValue, p)) < r) answer.push_back(k);
    return answer;
}

// Scans from the oldest point, growing the step by 2 while far away: 0, 3, 8, 15. A hit at index 0
// and no hit both answer 0, and the last point is not tested.
std::uint64_t Stroke::findACollisionForward(Point p, std::int32_t r) const {
    const std::size_t n = points_.size();
    const float nearLimit = float(std::int64_t(r) * r);
    const float farLimit = float(3 * std::int64_t(r) * r);
    std::size_t step = 1;
    for (std::size_t i = 0; i + 1 < n; i += step) {
        const float d = squaredDistance(points_[i]->CGPointValue, p);
        if (d < nearLimit) return i;
        step = d > farLimit ? step + 2 : 1;
    }
    return 0;
}

void Stroke::updateStraightness(const SketchPoint& point) {
    ++cnt_;
    Point v = normalizeVector(point.vector);
    // A direction that is not finite counts as zero; a single NaN would otherwise stay in the sums
    // for good.
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) v = {0, 0};
    totalDX_ += v.x;
    totalDY_ += v.y;
    // The mean already includes this vector, so the first one deviates by 0. If (1, 0) is followed
    // by (0, 1), the mean is (0.5, 0.5), each axis adds about 0.707, and averagedeviation becomes
    // 1 / 2 = 0.5.
    const double meanX = totalDX_ / double(cnt_), meanY = totalDY_ / double(cnt_);
    totalDeviationX_ += std::sqrt(std::abs(v.x - meanX));
    totalDeviationY_ += std::sqrt(std::abs(v.y - meanY));
    averagedeviation_ = vectorLength({totalDeviationX_, totalDeviationY_}) / double(cnt_);
}

double Stroke::angleBetween(Point a, Point b) {
    const double la = vectorLength(a), lb = vectorLength(b);
    if (la == 0 || lb == 0) return 0;
    // Unsigned and in radians: (1, 0) and (0, 1) give about 1.571. Rounding can push the quotient
    // just past 1 for parallel vectors, where acos yields NaN.
    const double angle = std::acos((a.x * b.x + a.y * b.y) / (la * lb));
    return std::isnan(angle) ? 0 : angle;
}

// Snapshots, fill points and colour are not archived. eraser() is virtual, so a subclass's answer
// is what gets stored.
void Stroke::encodeWithCoder(ArchiveEncoder& coder) {
    coder.encodeArray(kPointsKey, points_);
    coder.encodeBool(kEraserKey, eraser());
    coder.encodeInteger(kIDKey, std::int64_t(strokeIndex_));
}

}  // namespace qvx
