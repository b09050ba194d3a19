/*
 * Keeps a cell's points in a vector, in the order they arrived, and finds them by comparing
 * pointers in a linear scan. Points that enter or leave one by one pass through countIn and
 * countOut, and the bulk operations reset both counters, so callers can test fillCount without a
 * scan. The sampling and averaging methods read the same vector and change nothing. Mutators raise
 * updatedSinceLastRead, whereas loading through initWithSet clears it.
 */
#include "engine/model/QVXMutableSet.h"

#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx {

// The two counters are independent, so a fill point with the pointilization flag raises both. They
// go by the point's fields at this moment; changing pointType while the point is held would leave
// fillCount out of step.
void QVXMutableSet::countIn(const SketchPoint& p) {
    if (p.pointType == kSketchPointTypeFill) ++fillCount;
    if (p.pointilization) ++pointilizationCount;
}

// Counters never wrap below zero: a removal the counter never saw leaves it at 0.
void QVXMutableSet::countOut(const SketchPoint& p) {
    if (p.pointType == kSketchPointTypeFill && fillCount > 0) --fillCount;
    if (p.pointilization && pointilizationCount > 0) --pointilizationCount;
}

void QVXMutableSet::encodeWithCoder(ArchiveEncoder& coder) {
    coder.encodeMembers(points_);
    coder.encodeSet(kSetDataKey, points_);
    coder.encodeInt64(kFillCountKey, std::int64_t(fillCount));
}

void QVXMutableSet::initWithSet(const std::vector<SketchPointRef>& points) {
    points_.clear();
    fillCount = 0;
    pointilizationCount = 0;
    for (const auto& p : points) {
        // Tested against what has been added so far, so the first of several duplicates keeps its
        // place in the order.
        if (!p || member(p.get())) continue;
        points_.push_back(p);
        countIn(*p);
    }
    dirty = !points_.empty();
    updatedSinceLastRead = false;
}

bool QVXMutableSet::member(const SketchPoint* point) const {
    return std::any_of(points_.begin(), points_.end(),
                       [point](const SketchPointRef& p) { return p.get() == point; });
}

// Adding a held point again still raises both flags; only the list and the counters are left
// alone.
void QVXMutableSet::addObject(const SketchPointRef& point) {
    if (!point) return;
    updatedSinceLastRead = true;
    dirty = true;
    if (member(point.get())) return;
    countIn(*point);
    points_.push_back(point);
}

// The cell is marked as updated even when the point was not found.
void QVXMutableSet::removeObject(const SketchPoint* point) {
    auto it = std::find_if(points_.begin(), points_.end(),
                           [point](const SketchPointRef& p) { return p.get() == point; });
    if (it != points_.end()) {
        countOut(**it);
        points_.erase(it);
    }
    updatedSinceLastRead = true;
    dirty = !points_.empty();
}

void QVXMutableSet::removeAllObjects() {
    points_.clear();
    updatedSinceLastRead = true;
    dirty = false;
    fillCount = 0;
    pointilizationCount = 0;
}

// Because draws are made with replacement, 3 candidates and n = 3 may return the same point twice,
// while n = 5 returns each of the 3 once.
std::vector<SketchPointRef> QVXMutableSet::sampleFrom(const std::vector<SketchPointRef>& candidates,
                                                      std::size_t n, Random& random) const {
    if (candidates.size() < n) return candidates;
    std::vector<SketchPointRef> out;
    out.reserve(n);
    // Reached with no candidates only when n is 0; without it, size() - 1 would wrap round to a
    // huge upper bound.
    if (candidates.empty()) return out;
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    for (std::size_t i = 0; i < n; ++i) out.push_back(candidates[pick(random)]);
    return out;
}

std::vector<SketchPointRef> QVXMutableSet::RandomSample(std::size_t n, Random& random) const {
    return sampleFrom(points_, n, random);
}

std::vector<SketchPointRef> QVXMutableSet::RandomSampleFill(std::size_t n, Random& random) const {
    std::vector<SketchPointRef> c;
    for (const auto& p : points_)
        if (p->pointType == kSketchPointTypeFill) c.push_back(p);
    return sampleFrom(c, n, random);
}

std::vector<SketchPointRef> QVXMutableSet::RandomSampleNoFill(std::size_t n, Random& random) const {
    std::vector<SketchPointRef> c;
    for (const auto& p : points_)
        if (p->pointType != kSketchPointTypeFill) c.push_back(p);
    return sampleFrom(c, n, random);
}

// The type only decides the early exit; past it, points of every type are reduced.
void QVXMutableSet::reduceFindCount(double, int pointType) {
    if (pointType == kSketchPointTypeFill && fillCount == 0) return;
    for (const auto& p : points_)
        if (p->findCount != 0) p->findCount /= 10;
    updatedSinceLastRead = true;
}

void QVXMutableSet::retirePointsPercentage(double percentage, int pointType) {
    if (points_.size() < 11) return;
    if (pointType == kSketchPointTypeFill && fillCount == 0) return;
    // The share is taken of all points, not just those of the type, and is at least one: 40 points
    // at 0.25 give 10, 11 points at 0.05 give trunc(0.55) = 0, raised to 1. If fewer points match,
    // all that match go.
    const auto wanted = std::max<std::size_t>(
        static_cast<std::size_t>(std::trunc(double(points_.size()) * percentage)), 1);
    std::size_t removed = 0;
    // Walks from the front, so the earliest added points go first. erase returns the next element,
    // hence the step forward only in the other branch.
    for (auto it = points_.begin(); it != points_.end() && removed < wanted;) {
        if (pointType == 0 || (*it)->pointType == pointType) {
            countOut(**it);
            it = points_.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    dirty = !points_.empty();
    updatedSinceLastRead = true;
}

// Mean position of the points that `take` accepts; (0, 0) and (4, 2) give (2, 1). NaN marks "no
// such point", since (0, 0) would be a valid location, so callers need to test for it.
static Point averageOf(const std::vector<SketchPointRef>& points, bool (*take)(const SketchPoint&)) {
    double sx = 0, sy = 0;
    std::size_t n = 0;
    for (const auto& p : points) {
        if (!take(*p)) continue;
        sx += p->CGPointValue.x;
        sy += p->CGPointValue.y;
        ++n;
    }
    if (n == 0) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {sx / double(n), sy / double(n)};
}

Point QVXMutableSet::AverageFillLocation() const {
    return averageOf(points_, [](const SketchPoint& p) { return p.pointType == kSketchPointTypeFill; });
}

Point QVXMutableSet::AveragePointilizationLocation() const {
    return averageOf(points_, [](const SketchPoint& p) { return p.pointilization; });
}

void QVXMutableSet::Simplify() const {
    if (points_.size() >= 51) logLine("Simplify");
}

// Call this before the delegate object goes away: the destructor of a SketchPoint calls its
// delegate through a raw pointer, and points can outlive the cell through shared ownership.
void QVXMutableSet::deprecateDelegate(const BeforeDeallocDelegateProtocol* object) {
    for (const auto& p : points_)
        if (p->delegate == object) p->delegate = nullptr;
}

}  // namespace qvx
