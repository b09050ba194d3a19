/*
 * Keeps stroke points in a grid of square cells, so that a lookup near a position scans a few
 * cells instead of the whole drawing. Adding works out the cell from the position, refuses points
 * too close to a stored one and files the rest, mostly as copies. Searches gather cells around a
 * position, drop those the circle cannot reach, then test single points by distance, type, stroke
 * and marks. Deleting has two stages: points are first marked, which searches for drawn points
 * respect, and removed later. The methods share one mutex and call each other while holding it, so
 * it has to stay re-entrant; helpers such as cellOf and searchCells take no lock themselves.
 */
#include "engine/model/SpatialHash.h"

#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "engine/services/DeviceProfile.h"
#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace qvx {

namespace {

// Keeps a hostile or absurd grid size from an archive from allocating without bound.
constexpr int kMaxCellsPerSide = 1024;

// Rounds up so a partly covered strip at the edge still gets a cell: with cells of 32, an extent
// of 100 gives ceil(3.125) = 4.
int cellsToCover(double extent) {
    // Written as a negated comparison so that NaN, like zero and negative extents, gives no cells.
    if (!(extent > 0)) return 0;
    const double n = std::ceil(extent / SpatialHash::kCellSize);
    // The limit is applied while the value is still a double, because converting a huge double to
    // int would be undefined.
    return int(std::min<double>(n, kMaxCellsPerSide));
}

// Whether any point of the cell's square lies within r of p: cells that cannot hold a hit are
// not scanned at all (the cached cell lists hold every cell any point of the query cell may
// reach).
bool cellReaches(const QVXMutableSet& cell, Point p, double r) {
    const Rect& c = cell.rect;
    // The distance along one axis is 0 when p lies within the cell's span on that axis, otherwise
    // the gap to the nearer edge. For a cell 10 to the right of and 10 below p, the sum is 200: a
    // radius of 14 (196) does not reach it, 15 (225) does.
    const double dx = std::max({c.origin.x - p.x, 0.0, p.x - (c.origin.x + c.size.width)});
    const double dy = std::max({c.origin.y - p.y, 0.0, p.y - (c.origin.y + c.size.height)});
    return dx * dx + dy * dy <= r * r;
}

// RAII for the searching flag, so an early return cannot leave it set.
struct SearchingFlag {
    explicit SearchingFlag(bool& f) : flag(f) { flag = true; }
    ~SearchingFlag() { flag = false; }
    bool& flag;
};

}  // namespace

int SpatialHash::getHorizontalCells(Size s) { return cellsToCover(s.width); }
int SpatialHash::getVerticalCells(Size s) { return cellsToCover(s.height); }

SpatialHash::SpatialHash() : SpatialHash(UtilClass::screenSizePotraitInPoints()) {}

SpatialHash::SpatialHash(Size space) : SpatialHash(getHorizontalCells(space), getVerticalCells(space)) {}

SpatialHash::SpatialHash(int columns, int rows) : columns_(std::max(columns, 0)), rows_(std::max(rows, 0)) {
    // Cells are laid out column by column, which is the order cellIndex computes. The search cache
    // keeps raw pointers into this vector, so it must not grow or be reordered once searches have
    // run.
    cells_.reserve(std::size_t(columns_) * std::size_t(rows_));
    for (int i = 0; i < columns_; ++i)
        for (int j = 0; j < rows_; ++j)
            cells_.emplace_back(Point{double(i), double(j)}, cellToRect(Point{double(i), double(j)}));
}

SpatialHash::~SpatialHash() {
    std::lock_guard lock(mutex_);
    for (auto& cell : cells_) cell.removeAllObjects();
}

// ---------------------------------------------------------------- cells

QVXMutableSet* SpatialHash::cellIndex(long column, long row) {
    // Callers walk windows and spirals that run over the edge of the grid, so an index outside it
    // is an ordinary case answered with null. In a grid of 4 rows, column 2 and row 1 give slot 2
    // * 4 + 1 = 9.
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return nullptr;
    return &cells_[std::size_t(column) * std::size_t(rows_) + std::size_t(row)];
}

// Null means the position has no cell, and each caller has to check for that.
QVXMutableSet* SpatialHash::cellOf(Point p) {
    const Point h = hashPoint(p);
    // NaN or infinity must be stopped before the conversion to long below, which is undefined for
    // them.
    if (!std::isfinite(h.x) || !std::isfinite(h.y)) return nullptr;
    // Truncation goes towards zero, so a hashed coordinate between -1 and 0 lands in the first
    // column or row instead of being turned away.
    const double i = std::trunc(h.x), j = std::trunc(h.y);
    if (i < 0 || j < 0 || i >= columns_ || j >= rows_) return nullptr;
    return cellIndex(long(i), long(j));
}

// The lock covers the lookup alone. The pointer handed back leads to the live cell, not to a copy
// of it.
QVXMutableSet* SpatialHash::PointToSet(Point p) {
    std::lock_guard lock(mutex_);
    return cellOf(p);
}

QVXMutableSet* SpatialHash::cellAt(int column, int row) {
    std::lock_guard lock(mutex_);
    return cellIndex(column, row);
}

Rect SpatialHash::cellToRect(Point cell) {
    // Whole cell numbers are scaled back to positions: with cells of 32, cell (2, 3) starts at
    // (64, 96).
    return makeRect(kCellSize * std::trunc(cell.x), kCellSize * std::trunc(cell.y), kCellSize, kCellSize);
}

bool SpatialHash::cellNOTOverlappedByCircle(Rect r, Point q, double radius) {
    const Point c{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    if (std::hypot(c.x - q.x, c.y - q.y) >= r.size.height / 2 + radius) return true;
    const Point corners[4] = {{r.origin.x, r.origin.y},
                              {r.origin.x + r.size.width, r.origin.y},
                              {r.origin.x, r.origin.y + r.size.height},
                              {r.origin.x + r.size.width, r.origin.y + r.size.height}};
    for (const Point& k : corners)
        if (std::hypot(k.x - q.x, k.y - q.y) <= radius) return false;
    return true;
}

// A circle is convex, so once the four corners lie inside it the whole square does. A corner at
// exactly the radius counts as inside.
bool SpatialHash::cellOverlappedByCircle(Rect r, Point q, double radius) {
    const Point corners[4] = {{r.origin.x, r.origin.y},
                              {r.origin.x + r.size.width, r.origin.y},
                              {r.origin.x, r.origin.y + r.size.height},
                              {r.origin.x + r.size.width, r.origin.y + r.size.height}};
    for (const Point& k : corners)
        if (std::hypot(k.x - q.x, k.y - q.y) > radius) return false;
    return true;
}

// Takes one step of a square spiral around spiralStart_ and returns the next cell. The direction
// lives in spiralDirection_ between calls, so a walk must begin at the start cell and pass each
// answer back in. The offsets run (1,0), (1,-1), (0,-1), (-1,-1), (-1,0), (-1,1), (0,1), (1,1),
// then (2,1) opens the second ring.
Point SpatialHash::spiralSearch(Point c, double) {
    std::lock_guard lock(mutex_);
    const Point d{c.x - spiralStart_.x, c.y - spiralStart_.y};
    if (d.x == 0 && d.y == 0) {
        spiralDirection_ = {1, 0};
    } else if (std::abs(d.x) != std::abs(d.y)) {
        // This is the cell just past the end of a finished ring, such as (1,0) or (2,1), where the
        // walk turns to run along the side of the new ring. Other cells off the diagonals keep the
        // direction they came with.
        if (d.x >= 0 && d.y >= 0 && d.x - d.y == 1) spiralDirection_ = {0, -1};
    } else if (d.x > 0 && d.y < 0) {
        // The diagonals are the corners of a ring, and three of them turn the walk. The fourth,
        // with both offsets positive, matches no case: the walk carries straight on and so steps
        // out into the next ring.
        spiralDirection_ = {-1, 0};
    } else if (d.x < 0 && d.y < 0) {
        spiralDirection_ = {0, 1};
    } else if (d.x < 0 && d.y > 0) {
        spiralDirection_ = {1, 0};
    }
    return {c.x + spiralDirection_.x, c.y + spiralDirection_.y};
}

// Lists the cells a circle of radius r may touch, own cell first and then ring by ring, so callers
// see near cells before far ones. The result is a reference to the cache, which the next search
// with another cell or radius overwrites.
const std::vector<QVXMutableSet*>& SpatialHash::searchCells(Point p, double r) {
    // A nested call during a build gets the empty list, since clearing cache_ here would destroy
    // the list being built.
    if (searching_) return noCells_;
    const Point c{std::trunc(p.x / kCellSize), std::trunc(p.y / kCellSize)};
    // The key is the cell of p, not p itself, so the list serves all positions in that cell and is
    // a little too wide for each one. Callers therefore still test cells or points against the
    // real position.
    if (cacheValid_ && c == cacheCell_ && r == cacheRadius_) return cache_;
    SearchingFlag running(searching_);
    cache_.clear();
    // Stays false until the list is complete, so that the early return below cannot leave a
    // partial list to be reused.
    cacheValid_ = false;
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return cache_;
    if (auto* cell = cellIndex(long(c.x), long(c.y))) cache_.push_back(cell);
    spiralStart_ = c;
    // A circle of radius r around a point of cell c reaches at most floor(r / 32) + 1 rings of
    // cells; rings beyond the grid hold no cells at all.
    const double reach = (r >= 0) ? std::floor(r / kCellSize) + 1 : 0;
    // The limit keeps a huge or infinite radius from walking far past the grid. A negative or NaN
    // radius gives 0 rings, and then only the own cell is listed.
    const long rings = long(std::min<double>(reach, std::max(columns_, rows_) + 1));
    // The square of cells minus its centre, which is already in the list: a radius of 40 gives 2
    // rings and 5 * 5 - 1 = 24 steps.
    const long steps = (2 * rings + 1) * (2 * rings + 1) - 1;
    Point current = c;
    for (long n = 0; n < steps; ++n) {
        current = spiralSearch(current, r);
        auto* cell = cellIndex(long(current.x), long(current.y));
        if (!cell) continue;
        // Nearest distance between the squares of c and of this cell.
        const double gx = std::max(std::abs(current.x - c.x) - 1, 0.0) * kCellSize;
        const double gy = std::max(std::abs(current.y - c.y) - 1, 0.0) * kCellSize;
        if (gx * gx + gy * gy <= r * r) cache_.push_back(cell);
    }
    cacheCell_ = c;
    cacheRadius_ = r;
    cacheValid_ = true;
    return cache_;
}

// Returns the list by value, so the caller's copy outlasts later searches that rebuild the cache.
std::vector<QVXMutableSet*> SpatialHash::getSearchCells(Point p, double radius) {
    std::lock_guard lock(mutex_);
    return searchCells(p, radius);
}

// ---------------------------------------------------------------- adding

std::vector<QVXMutableSet*> SpatialHash::candidateCells(Point q, double t) {
    // Collects the cell of q and those reached by stepping t along each axis, without repeats and
    // without positions off the grid. Far from a cell border the five positions share one cell and
    // the list has a single entry.
    std::vector<QVXMutableSet*> out;
    QVXMutableSet* own = cellOf(q);
    if (own) out.push_back(own);
    const Point offsets[4] = {{q.x, q.y - t}, {q.x, q.y + t}, {q.x + t, q.y}, {q.x - t, q.y}};
    for (const Point& o : offsets) {
        QVXMutableSet* cell = cellOf(o);
        if (cell && cell != own && std::find(out.begin(), out.end(), cell) == out.end())
            out.push_back(cell);
    }
    return out;
}

// Files a copy of the point unless a stored one lies closer than t, and tells whether it did. The
// comparison is strict: with t = 2, a neighbour 1.9 away (3.61 < 4) blocks the add, while one
// exactly 2 away does not. The caller must hold the lock.
bool SpatialHash::addWithToleranceLocked(const SketchPointRef& point, double t) {
    if (!point) return false;
    const Point q = point->CGPointValue;
    // A cheap test that spares the scan when the pen has hardly moved since the last accepted
    // point.
    if (lastAdded_ && double(squaredDistance(*lastAdded_, q)) < t * t) return false;
    QVXMutableSet* own = cellOf(q);
    // With practically no tolerance there is nothing to compare, so the scan is skipped. This path
    // leaves lastAdded_ as it was.
    if (t < 0.01) {
        // A point outside the grid is not stored, and the answer says so.
        if (!own) return false;
        own->addObject(SketchPoint::copySketchPoint(*point));
        return true;
    }
    const auto candidates = candidateCells(q, t);
    if (candidates.empty()) return false;
    for (auto* cell : candidates)
        for (const auto& p : *cell)
            if (double(squaredDistance(p->CGPointValue, q)) < t * t) return false;
    // Only the point's own cell may hold it: a point filed under a neighbour could never be
    // found again by the delete box, which looks in the cell of the position alone.
    if (!own) return false;
    auto copy = SketchPoint::copySketchPoint(*point);
    own->addObject(copy);
    // The list shares the stored copy with the cell, not the caller's point.
    if (point->predicted) predicted_.push_back(copy);
    lastAdded_ = q;
    return true;
}

bool SpatialHash::addWithTolerance(const SketchPointRef& point, double tolerance) {
    std::lock_guard lock(mutex_);
    return addWithToleranceLocked(point, tolerance);
}

bool SpatialHash::addPoint(const SketchPointRef& point) {
    std::lock_guard lock(mutex_);
    if (archiving_) {
        deferred_.push_back(point);
    } else if (!deferred_.empty()) {
        SketchPointList pending;
        // The queue is emptied by the swap before its points are added, so the loop runs over a
        // list that nothing else changes.
        pending.swap(deferred_);
        for (const auto& p : pending) addWithToleranceLocked(p, deleteTolerance_);
    }
    return addWithToleranceLocked(point, deleteTolerance_);
}

// Differs from addWithTolerance in three ways: it looks for neighbours in the point's own cell
// only, a distance of exactly t already counts as near, and lastAdded_ is neither read nor set.
// Points are filed as the loop goes, so an early point of the batch can block a later one. Without
// wantCopy the cell shares the caller's object.
void SpatialHash::addWithToleranceBulk(const SketchPointList& points, double t, bool wantCopy) {
    std::lock_guard lock(mutex_);
    for (const auto& point : points) {
        if (!point) continue;
        if (point->flagged) debugLog("WTF");
        const Point q = point->CGPointValue;
        QVXMutableSet* cell = cellOf(q);
        if (!cell) continue;
        if (t > 0 && !cell->empty()) {
            bool near = false;
            for (const auto& p : *cell) {
                if (std::hypot(p->CGPointValue.x - q.x, p->CGPointValue.y - q.y) <= t) {
                    near = true;
                    break;
                }
            }
            if (near) continue;
        }
        cell->addObject(wantCopy ? SketchPoint::copySketchPoint(*point) : point);
    }
}

// Files the caller's own object with no distance test. The stroke is set even if the position is
// off the grid and nothing gets stored.
void SpatialHash::fastAddSketchPoint(const SketchPointRef& point, Stroke* stroke) {
    if (!point) return;
    std::lock_guard lock(mutex_);
    point->stroke = stroke;
    if (auto* cell = cellOf(point->CGPointValue)) cell->addObject(point);
}

// Returns the stored object itself, or null if the spot is taken or off the grid. The caller may
// fill in further fields and the index sees them, but changing the position would leave the point
// filed under its old cell.
SketchPointRef SpatialHash::newMaybeAddFillPoint(Point q, double t) {
    std::lock_guard lock(mutex_);
    if (lastAdded_ && double(squaredDistance(*lastAdded_, q)) < t * t) return nullptr;
    QVXMutableSet* own = cellOf(q);
    auto makeFill = [&] {
        auto p = SketchPoint::newSketchPointWithCGPoint(q);
        p->pointType = kSketchPointTypeFill;
        return p;
    };
    if (t < 0.01) {
        if (!own) return nullptr;
        auto p = makeFill();
        own->addObject(p);
        return p;
    }
    const auto candidates = candidateCells(q, t);
    if (candidates.empty() || !own) return nullptr;
    for (auto* cell : candidates)
        for (const auto& p : *cell)
            if (double(squaredDistance(p->CGPointValue, q)) < t * t) return nullptr;
    auto p = makeFill();
    own->addObject(p);
    lastAdded_ = q;
    return p;
}

// ---------------------------------------------------------------- removing and marking

void SpatialHash::forEachDeleteBoxMatch(
    Point q, const std::function<void(QVXMutableSet&, const SketchPointRef&)>& f) {
    // The match area is a square, not a circle: with a tolerance of 2, a point off by 1.9 on both
    // axes matches although it is about 2.7 away. Only the cell of q is looked at.
    QVXMutableSet* cell = cellOf(q);
    if (!cell) return;
    const double tol = deleteTolerance_;
    // From last to first, over a snapshot: f may remove the point it is given.
    const SketchPointList snapshot = cell->objects();
    // The snapshot also holds a reference to each point, so the one passed to f stays alive after
    // f has removed it from the cell.
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        const Point v = (*it)->CGPointValue;
        if (std::abs(v.x - q.x) < tol && std::abs(v.y - q.y) < tol) f(*cell, *it);
    }
}

void SpatialHash::removePoint(Point p) {
    std::lock_guard lock(mutex_);
    forEachDeleteBoxMatch(p, [](QVXMutableSet& cell, const SketchPointRef& pt) { cell.removeObject(pt.get()); });
}

void SpatialHash::removePoint(Point p, int type) {
    std::lock_guard lock(mutex_);
    forEachDeleteBoxMatch(p, [type](QVXMutableSet& cell, const SketchPointRef& pt) {
        if (pt->pointType == type) cell.removeObject(pt.get());
    });
}

// Matches by position, because the index usually holds copies and not the objects in the list.
// Stored points in the box around each position are marked, whichever stroke they belong to.
// Passing false takes the mark off again.
void SpatialHash::markAsDeleted(const SketchPointList& points, bool markDelete) {
    std::lock_guard lock(mutex_);
    for (const auto& point : points) {
        if (!point) continue;
        forEachDeleteBoxMatch(point->CGPointValue,
                              [markDelete](QVXMutableSet&, const SketchPointRef& pt) { pt->deleted = markDelete; });
    }
}

void SpatialHash::softDeletePoint(Point p, bool deleteFlag) {
    std::lock_guard lock(mutex_);
    forEachDeleteBoxMatch(p, [deleteFlag](QVXMutableSet&, const SketchPointRef& pt) { pt->deleted = deleteFlag; });
}

void SpatialHash::removeAllPointsFromStroke(const Stroke* stroke) {
    std::lock_guard lock(mutex_);
    for (auto& cell : cells_) {
        // A copy of the list is walked because removing from the cell would upset a loop over the
        // cell itself. A null stroke removes the points that have none, such as those read from an
        // archive.
        const SketchPointList snapshot = cell.objects();
        for (const auto& p : snapshot)
            if (p->stroke == stroke) cell.removeObject(p.get());
    }
}

// The second stage of deletion: points marked deleted stay in their cells and can be unmarked
// until this removes them for the given stroke.
void SpatialHash::finalizeDeletes(const Stroke* stroke) {
    std::lock_guard lock(mutex_);
    for (auto& cell : cells_) {
        const SketchPointList snapshot = cell.objects();
        for (const auto& p : snapshot)
            if (p->deleted && p->stroke == stroke) cell.removeObject(p.get());
    }
}

// Hides points from findPointsNew and from unforced findPoints calls. The counting, eraser, fill
// and in-place searches do not look at this switch.
void SpatialHash::disableAll() {
    std::lock_guard lock(mutex_);
    for (auto& cell : cells_)
        for (const auto& p : cell) p->enabled = false;
}

void SpatialHash::enableAll() {
    std::lock_guard lock(mutex_);
    for (auto& cell : cells_)
        for (const auto& p : cell) p->enabled = true;
}

void SpatialHash::clearAll() {
    std::lock_guard lock(mutex_);
    // Cells are emptied but not destroyed, so cell pointers held by the search cache remain valid.
    for (auto& cell : cells_) cell.removeAllObjects();
    // The distance test against the last add guards against repeating the previous sample;
    // with every cell empty there is nothing left to repeat.
    lastAdded_.reset();
}

void SpatialHash::reduceFindCount() {
    std::lock_guard lock(mutex_);
    // Whole-number division, so old hits fade out: 25 becomes 2, and anything below 10 becomes 0.
    for (auto& cell : cells_)
        for (const auto& p : cell) p->findCount /= 10;
}

void SpatialHash::retireFillPointsPercentage(double percentage) {
    std::lock_guard lock(mutex_);
    for (auto& cell : cells_) cell.reduceFindCount(percentage, kSketchPointTypeFill);
}

void SpatialHash::commitPredicted() {
    std::lock_guard lock(mutex_);
    predicted_.clear();
}

void SpatialHash::flushPredicted() {
    std::lock_guard lock(mutex_);
    predicted_.clear();
}

void SpatialHash::deprecateDelegate(const BeforeDeallocDelegateProtocol* object) {
    std::lock_guard lock(mutex_);
    for (auto& cell : cells_) cell.deprecateDelegate(object);
}

void SpatialHash::transformPoints(const AffineTransform& t) {
    std::lock_guard lock(mutex_);
    // The copies must be taken before the cells are cleared. getPoints leaves out points marked
    // deleted, so those do not survive a transform.
    SketchPointList copies = getPoints();
    clearAll();
    // A transform maps points one to one, so each copy goes straight into the cell of its new
    // position; re-adding through a distance tolerance would thin the index on every turn.
    for (const auto& p : copies) {
        const Point v = p->CGPointValue;
        // A quarter turn with a = 0, b = 1, c = -1, d = 0 and tx = 100 takes (10, 20) to (80, 10).
        // A point that ends up off the grid is dropped.
        p->CGPointValue = {t.a * v.x + t.c * v.y + t.tx, t.b * v.x + t.d * v.y + t.ty};
        if (auto* cell = cellOf(p->CGPointValue)) cell->addObject(p);
    }
}

// ---------------------------------------------------------------- reading

SketchPointList SpatialHash::findPoints(Point p, double r, bool force, const Stroke* stroke) {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    const double r2 = r * r;
    // The force argument lifts only the enabled test; deleted, eraser and fill points are refused
    // either way. A null stroke accepts points of any stroke.
    auto passes = [&](const SketchPoint& pt) {
        if (pt.deleted) return false;
        if (stroke && pt.stroke != stroke) return false;
        if (!(double(squaredDistance(pt.CGPointValue, p)) < r2)) return false;
        if (pt.pointType == kSketchPointTypeEraser) return false;
        if (!pt.enabled && !force) return false;
        if (pt.pointType == kSketchPointTypeFill) return false;
        return true;
    };
    const double kd = std::trunc(r / kCellSize + 1);
    // The negated comparison also catches a NaN radius, and positions that are not finite must not
    // reach the conversions to long below.
    if (!(kd >= 0) || !std::isfinite(p.x) || !std::isfinite(p.y)) return result;
    const long k = long(std::min<double>(kd, std::max(columns_, rows_) + 1));
    const long cx = long(std::trunc(p.x / kCellSize));
    const long cy = long(std::trunc(p.y / kCellSize));
    // The window reaches k cells to either side of p's cell, which covers the whole circle.
    for (long i = cx - k; i <= cx + k; ++i) {
        for (long j = cy - k; j <= cy + k; ++j) {
            QVXMutableSet* cell = cellIndex(i, j);
            if (!cell || !cell->dirty || !cellReaches(*cell, p, r)) continue;
            const SketchPointList& pts = cell->objects();
            for (std::size_t n = 0; n < pts.size();) {
                SketchPoint& a = *pts[n];
                if (!passes(a)) {
                    ++n;
                    continue;
                }
                // Two consecutive points of one stroke closer than 1.5 come back as one point
                // at their midpoint, when both would have been found.
                if (n + 1 < pts.size()) {
                    SketchPoint& b = *pts[n + 1];
                    // Only neighbours in the cell's list are compared. Points at (10, 10) and (11,
                    // 10.5) come back as one at (10.5, 10.25), and the find count goes up on the
                    // first stored point alone.
                    if (b.stroke == a.stroke && std::abs(b.CGPointValue.x - a.CGPointValue.x) < 1.5 &&
                        std::abs(b.CGPointValue.y - a.CGPointValue.y) < 1.5 && passes(b)) {
                        ++a.findCount;
                        auto copy = SketchPoint::copySketchPoint(a);
                        copy->CGPointValue = midPoint(a.CGPointValue, b.CGPointValue);
                        copy->stroke = b.stroke;
                        result.push_back(std::move(copy));
                        if (result.size() >= 251) break;
                        // Steps over both points, so the second is not returned again on its own.
                        n += 2;
                        continue;
                    }
                }
                ++a.findCount;
                result.push_back(SketchPoint::copySketchPoint(a));
                ++n;
            }
        }
    }
    return result;
}

namespace {

bool modeCounts(int mode, int type) {
    switch (mode) {
        case 1: return type == kSketchPointTypeFill;
        case 2: return type != kSketchPointTypeFill && type != kSketchPointTypeEraser;
        case 3: return type == kSketchPointTypeEraser;
        default: return type != kSketchPointTypeEraser;
    }
}

// Used by findPointAny. Unlike modeCounts it has no case for mode 3, which falls to the default
// and accepts points other than eraser points.
bool modeAccepts(int mode, int type) {
    switch (mode) {
        case 1: return type == kSketchPointTypeFill;
        case 2: return type != kSketchPointTypeFill && type != kSketchPointTypeEraser;
        default: return type != kSketchPointTypeEraser;
    }
}

}  // namespace

std::uint64_t SpatialHash::findPointCount(Point p, double radius, const Stroke* stroke, int mode,
                                          bool overrideDisabled) {
    std::lock_guard lock(mutex_);
    // With fill switched off, a count of fill points is 0 unless the caller overrides it.
    if (mode == 1 && !fillEnabled_ && !overrideDisabled) return 0;
    const double R = scaleFactor_ * radius;
    std::uint64_t count = 0;
    for (auto* cell : searchCells(p, R)) {
        if (!cell->dirty || !cellReaches(*cell, p, R)) continue;
        for (const auto& pt : *cell) {
            if (pt->deleted) continue;
            if (!(double(squaredDistance(pt->CGPointValue, p)) < R * R)) continue;
            // Null counts points of any stroke here, whereas findPointAny compares strictly and
            // null there matches only points without a stroke.
            if (stroke && pt->stroke != stroke) continue;
            if (modeCounts(mode, pt->pointType)) ++count;
        }
    }
    return count;
}

// Stops at the first match, so it is cheaper than a count when only presence matters. Whether a
// point is enabled plays no part.
bool SpatialHash::findPointAny(Point p, double radius, const Stroke* stroke, int mode) {
    std::lock_guard lock(mutex_);
    if (mode == 1 && !fillEnabled_) return false;
    const double R = scaleFactor_ * radius;
    for (auto* cell : searchCells(p, R)) {
        if (!cell->dirty || !cellReaches(*cell, p, R)) continue;
        for (const auto& pt : *cell) {
            if (pt->deleted || pt->stroke != stroke) continue;
            if (!(double(squaredDistance(pt->CGPointValue, p)) < R * R)) continue;
            if (modeAccepts(mode, pt->pointType)) return true;
        }
    }
    return false;
}

SketchPointList SpatialHash::findPointsNew(Point p, double radius, int mode) {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    if (mode == 1 && !fillEnabled_) return result;
    const double R = scaleFactor_ * radius;
    // The wider radius only brings more cells into the draw; the points drawn are still held to R
    // below.
    for (auto* cell : searchCells(p, R + 20.0)) {
        if (!cell->dirty) continue;
        // Deleted, disabled and distant points are filtered out after the draw, so a cell may
        // yield fewer points than were asked for. Repeated calls may answer differently, since
        // random_ moves on.
        SketchPointList sample = mode == 1   ? cell->RandomSampleFill(10, random_)
                                 : mode == 2 ? cell->RandomSampleNoFill(10, random_)
                                             : cell->RandomSample(10, random_);
        for (const auto& pt : sample) {
            if (pt->deleted || pt->pointType == kSketchPointTypeEraser || !pt->enabled) continue;
            if (!(double(squaredDistance(pt->CGPointValue, p)) <= R * R)) continue;
            result.push_back(SketchPoint::copySketchPoint(*pt));
        }
    }
    return result;
}

// Returns the stored objects and not copies, so changes made by the caller show up in the index.
// Moving one would leave it filed under its old cell. Fill points and disabled points are
// included.
SketchPointList SpatialHash::findAllPointsInPlace(Point p, double r) {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    for (auto* cell : searchCells(p, r)) {
        if (!cell->dirty || !cellReaches(*cell, p, r)) continue;
        for (const auto& pt : *cell) {
            if (pt->deleted || pt->pointType == kSketchPointTypeEraser) continue;
            if (double(squaredDistance(pt->CGPointValue, p)) < r * r) result.push_back(pt);
        }
    }
    return result;
}

SketchPointList SpatialHash::findEraserPoints(Point p, double r, const Stroke* stroke) {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    const double kd = std::trunc(r / kCellSize + 1);
    if (!(kd >= 0) || !std::isfinite(p.x) || !std::isfinite(p.y)) return result;
    const long k = long(std::min<double>(kd, std::max(columns_, rows_) + 1));
    const long cx = long(std::trunc(p.x / kCellSize));
    const long cy = long(std::trunc(p.y / kCellSize));
    for (long i = cx - k; i <= cx + k; ++i) {
        for (long j = cy - k; j <= cy + k; ++j) {
            QVXMutableSet* cell = cellIndex(i, j);
            if (!cell || !cellReaches(*cell, p, r)) continue;
            for (const auto& pt : *cell) {
                // Deleted and enabled marks are not looked at for eraser points. The stroke must
                // match exactly, so null finds only those without one.
                if (pt->pointType != kSketchPointTypeEraser || pt->stroke != stroke) continue;
                if (double(squaredDistance(pt->CGPointValue, p)) < r * r)
                    result.push_back(SketchPoint::copySketchPoint(*pt));
            }
        }
    }
    return result;
}

SketchPointList SpatialHash::findFillPoints(Point p, double radius, double skipThreshold) {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    const double R = scaleFactor_ * radius;
    if (R < 0.25 || !fillEnabled_) return result;
    for (auto* cell : searchCells(p, R)) {
        // Checked between cells only, so the answer can pass 250: with 240 found and 30 more in
        // the next cell, 270 come back. Near cells come first in the list, so it is the far ones
        // that are cut off.
        if (result.size() > 250) break;
        if (!cell->dirty || cell->fillCount == 0) continue;
        for (const auto& pt : *cell) {
            if (pt->pointType != kSketchPointTypeFill || pt->deleted) continue;
            // Keeps fill points made with a similar tool size: for R = 10 and a threshold of 3,
            // tool radii from 7 to 13 pass.
            if (std::abs(pt->toolRadius - R) > skipThreshold) continue;
            if (double(squaredDistance(pt->CGPointValue, p)) < R * R)
                result.push_back(SketchPoint::copySketchPoint(*pt));
        }
    }
    return result;
}

SketchPointList SpatialHash::findPointsAlternate(const SketchPoint& point, double r,
                                                 const Stroke* stroke, std::uint64_t maxDelta) {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    for (const auto& pt : findAllPointsInPlace(point.CGPointValue, 2 * r)) {
        if (pt->stroke != stroke || pt->deleted) continue;
        // The smaller index is taken from the larger because the values are unsigned and a
        // negative difference would wrap to a huge one.
        const std::uint64_t delta = pt->strokeindex > point.strokeindex ? pt->strokeindex - point.strokeindex
                                                                        : point.strokeindex - pt->strokeindex;
        if (delta > maxDelta) continue;
        // The search covers 2 * r, and the inner half is free for points up to maxDelta. With
        // maxDelta = 5, a point 4 places along the stroke passes anywhere in the wide circle,
        // while one 5 places along must be closer than r.
        if (double(pointDistance(pt->CGPointValue, point.CGPointValue)) < r || delta < maxDelta)
            result.push_back(SketchPoint::copySketchPoint(*pt));
    }
    return result;
}

SketchPointList SpatialHash::getPoints() {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    for (auto& cell : cells_) {
        for (const auto& pt : cell)
            if (!pt->deleted) result.push_back(SketchPoint::copySketchPoint(*pt));
        // Resets the mark that getNewPoints reads, so a full read also counts as having seen the
        // changes up to now.
        cell.updatedSinceLastRead = false;
    }
    return result;
}

SketchPointList SpatialHash::getNewPoints() {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    for (auto& cell : cells_) {
        // Change is tracked per cell, so a changed cell gives back its older points along with the
        // new ones.
        if (!cell.updatedSinceLastRead) continue;
        for (const auto& pt : cell)
            if (!pt->deleted) result.push_back(SketchPoint::copySketchPoint(*pt));
        cell.updatedSinceLastRead = false;
    }
    return result;
}

SketchPointList SpatialHash::getPointsFlaggedForDelete() {
    std::lock_guard lock(mutex_);
    // Copies of the stored points marked deleted (filtering getPoints' answer, which leaves the
    // deleted points out, would always answer nothing).
    SketchPointList result;
    for (auto& cell : cells_)
        for (const auto& pt : cell)
            if (pt->deleted) result.push_back(SketchPoint::copySketchPoint(*pt));
    return result;
}

SketchPointList SpatialHash::getMaybeFlaggedPoints(bool flag, bool applyFlag) {
    std::lock_guard lock(mutex_);
    SketchPointList result;
    for (auto& cell : cells_) {
        for (const auto& pt : cell) {
            // The copy is taken before the flag is set. Asking for unflagged points with applyFlag
            // on walks the index in rounds: a second call skips the points seen by the first.
            if (pt->flagged == flag) result.push_back(SketchPoint::copySketchPoint(*pt));
            if (applyFlag) pt->flagged = true;
        }
    }
    return result;
}

// ---------------------------------------------------------------- archive

std::string SpatialHash::bucketKey(int column, int row) {
    // The key is part of the stored format, for example "bucket3-7", and is used for both writing
    // and reading. Changing it would make existing archives read as empty.
    return "bucket" + std::to_string(column) + "-" + std::to_string(row);
}

ClassList SpatialHash::archiveClasses() {
    return {kClassName, kArchiveMutableSetClass, SketchPoint::kClassName, kArchiveMutableStringClass};
}

void SpatialHash::encodeWithCoder(ArchiveEncoder& coder) {
    // The lock is held for the whole write, so main-thread edits wait for a background save
    // instead of changing cells while they are written.
    std::lock_guard lock(mutex_);
    archiving_ = true;
    coder.encodeInteger(kOrientationKey, currentDeviceProfile().deviceOrientation);
    coder.encodeString(kNameKey, name_);
    coder.encodeInt32(kColumnsKey, columns_);
    coder.encodeInt32(kRowsKey, rows_);
    for (int i = 0; i < columns_; ++i) {
        for (int j = 0; j < rows_; ++j) {
            QVXMutableSet* cell = cellIndex(i, j);
            // Empty cells are left out to keep the archive small; the reader checks that a key
            // exists before decoding it.
            if (!cell->empty()) coder.encodeObject(bucketKey(i, j), static_cast<Codable*>(cell));
        }
    }
    archiving_ = false;
}

std::shared_ptr<SpatialHash> SpatialHash::initWithCoder(ArchiveDecoder& coder) {
    const Size screen = UtilClass::screenSizePotraitInPoints();
    int columns = getHorizontalCells(screen), rows = getVerticalCells(screen);
    // Cells stored by a larger grid (another device) are kept rather than dropped.
    const std::int32_t storedColumns = coder.decodeInt32(kColumnsKey);
    const std::int32_t storedRows = coder.decodeInt32(kRowsKey);
    // The larger of the screen's and the stored size wins, within the limit. With 12 columns on
    // screen, a stored 16 gives 16, a stored 8 leaves 12, and a stored 5000 is ignored.
    if (storedColumns > columns && storedColumns <= kMaxCellsPerSide) columns = storedColumns;
    if (storedRows > rows && storedRows <= kMaxCellsPerSide) rows = storedRows;
    std::shared_ptr<SpatialHash> index(new SpatialHash(columns, rows));
    // Mode 1 searches and findFillPoints find nothing while this is off, apart from a count that
    // overrides it.
    index->fillEnabled_ = false;
    index->scaleFactor_ = 1.0;
    index->deleteTolerance_ = 2.0;
    index->name_ = coder.decodeString(kNameKey).value_or("");
    // Each point is filed under the cell of its own position, whichever bucket carried it, so
    // the delete box (which looks in that cell alone) always finds it.
    std::vector<std::vector<SketchPointRef>> filed(index->cells_.size());
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            const std::string key = bucketKey(i, j);
            if (!coder.containsValue(key)) continue;
            for (const auto& p : coder.decodeSetOf<SketchPoint>(key, {SketchPoint::kClassName})) {
                // No lock is needed here, as no one else holds the new index yet. Points whose
                // position has no cell are dropped.
                QVXMutableSet* cell = index->cellOf(p->CGPointValue);
                // The pointer's distance from the start of cells_ is the cell's slot, so filed
                // runs parallel to cells_.
                if (cell) filed[std::size_t(cell - index->cells_.data())].push_back(p);
            }
        }
    }
    // Filling waits until the buckets have been read, because one cell may receive points from
    // several of them and is set up with its whole list at once.
    for (std::size_t n = 0; n < filed.size(); ++n)
        if (!filed[n].empty()) index->cells_[n].initWithSet(filed[n]);
    return index;
}

// ---------------------------------------------------------------- properties

std::string SpatialHash::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void SpatialHash::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::size_t SpatialHash::predictedCount() const {
    std::lock_guard lock(mutex_);
    return predicted_.size();
}

std::size_t SpatialHash::pointCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& cell : cells_) n += cell.count();
    return n;
}

// The same seed, cell contents and order of calls make the random samples of findPointsNew
// repeatable.
void SpatialHash::setRandomSeed(std::uint32_t seed) {
    std::lock_guard lock(mutex_);
    random_.seed(seed);
}

}  // namespace qvx
