#pragma once
// One cell of the spatial point index: a set of sketch points (membership by identity, kept in
// insertion order so that consecutive points of a stroke stay neighbours) with counters of its
// own. The index owns its cells; a cell shares ownership of its points.

#include "engine/model/SketchPoint.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <random>
#include <vector>

namespace qvx {

// Written into archives as a plain mutable set of its points (so any reader of sets gets the
// points), with two keys of its own: "setData" (the points again) and "fillcount".
class QVXMutableSet : public Codable {
public:
    using Random = std::mt19937;
    static constexpr const char* kClassName = "QVXMutableSet";
    static constexpr const char* kSetDataKey = "setData";
    static constexpr const char* kFillCountKey = "fillcount";

    std::string className() const override { return kClassName; }
    std::string archivedClassName() const override { return "NSMutableSet"; }
    void encodeWithCoder(ArchiveEncoder& coder) override;

    QVXMutableSet() = default;
    QVXMutableSet(Point location, Rect rect) : location(location), rect(rect) {}

    // Replaces the contents with `points` (duplicates dropped); the counters are recounted from
    // what the cell now holds, so a cell read from an archive counts its fill points too.
    void initWithSet(const std::vector<SketchPointRef>& points);

    void addObject(const SketchPointRef& point);  // no effect on a point already held
    void removeObject(const SketchPoint* point);
    void removeAllObjects();

    bool empty() const { return points_.empty(); }
    std::size_t count() const { return points_.size(); }
    bool member(const SketchPoint* point) const;
    const std::vector<SketchPointRef>& objects() const { return points_; }
    auto begin() const { return points_.begin(); }
    auto end() const { return points_.end(); }

    // n points drawn uniformly with replacement when at least n candidates exist, otherwise
    // every candidate once, in order. Candidates: every point, the fill points, the others.
    std::vector<SketchPointRef> RandomSample(std::size_t n, Random& random) const;
    std::vector<SketchPointRef> RandomSampleFill(std::size_t n, Random& random) const;
    std::vector<SketchPointRef> RandomSampleNoFill(std::size_t n, Random& random) const;

    // findCount / 10 on every point with a non-zero count (nothing for type 2 without fill
    // points). The percentage is not used.
    void reduceFindCount(double percentage, int pointType);
    // Removes the first max(trunc(count * p), 1) points of the type (any type for 0) once the
    // cell holds 11 points or more.
    void retirePointsPercentage(double percentage, int pointType);
    Point AverageFillLocation() const;            // NaN/NaN without fill points
    Point AveragePointilizationLocation() const;  // NaN/NaN without such points
    double FillDensity(double) const { return 0.0; }
    void Simplify() const;
    void deprecateDelegate(const BeforeDeallocDelegateProtocol* object);

    bool updatedSinceLastRead = false;
    bool dirty = false;  // holds points
    std::uint64_t fillCount = 0;
    std::uint64_t pointilizationCount = 0;
    Point location;  // (column, row)
    Rect rect;

private:
    std::vector<SketchPointRef> sampleFrom(const std::vector<SketchPointRef>& candidates,
                                           std::size_t n, Random& random) const;
    void countIn(const SketchPoint& p);
    void countOut(const SketchPoint& p);

    std::vector<SketchPointRef> points_;
};

}  // namespace qvx
