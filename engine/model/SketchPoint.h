#pragma once
// One evenly spaced point of a stroke. Points are identity objects shared through
// std::shared_ptr: a stroke's list holds them, the point indexes hold copies, searches hand out
// further copies. A point refers to its stroke and its delegate without owning them.

#include "engine/model/QVXPoint.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <memory>

namespace qvx {

class Stroke;
class SketchPoint;
class ArchiveEncoder;
class ArchiveDecoder;

using SketchPointRef = std::shared_ptr<SketchPoint>;

// Told when a point is destroyed (the stroke that holds the point).
class BeforeDeallocDelegateProtocol {
public:
    virtual ~BeforeDeallocDelegateProtocol() = default;
    virtual void onDealloc(SketchPoint* point) = 0;
};

enum SketchPointType : std::int32_t {
    kSketchPointTypeSketch = 0,
    kSketchPointTypeFill = 2,
    kSketchPointTypeEraser = 3,
};

class SketchPoint : public Codable, public std::enable_shared_from_this<SketchPoint> {
public:
    static constexpr const char* kClassName = "SketchPoint";
    static constexpr const char* kPointTypeKey = "pointtype";
    static constexpr const char* kPointValueKey = "pointvalue";

    // Factories: every point starts from zero, with `enabled` set and `time_stamp` the program
    // clock. The stroke variants take the stroke's radius alongside the (not owned) stroke.
    static SketchPointRef newSketchPointWithCGPoint(Point p);
    static SketchPointRef newSketchPointWithCGPoint(Point p, Stroke* stroke, double strokeRadius);
    static SketchPointRef newFillPointWithCGPoint(Point p, Stroke* stroke, double strokeRadius);
    static SketchPointRef newEraserPointWithCGPoint(Point p, Stroke* stroke, double strokeRadius);
    static SketchPointRef newPointilizationPointWithCGPoint(Point p, Stroke* stroke,
                                                            double strokeRadius);
    static SketchPointRef newSketchPointWithQVXPoint(const QVXPoint& sample);

    // A new point with the copied fields of `source` (see SketchPoint.cpp); its copyOfPoint is
    // the first point of the copy chain.
    static SketchPointRef copySketchPoint(const SketchPoint& source);

    // Archive: "pointtype" and "pointvalue" only; a point read back has no stroke, is not
    // enabled, and its time stamp is the time of reading.
    std::string className() const override { return kClassName; }
    bool supportsSecureCoding() const override { return true; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static SketchPointRef initWithCoder(ArchiveDecoder& coder);

    SketchPoint() = default;  // all zero; prefer the factories
    ~SketchPoint() override;
    SketchPoint(const SketchPoint&) = delete;
    SketchPoint& operator=(const SketchPoint&) = delete;

    // An empty stored rect (null, or zero width or height) is replaced; otherwise unioned.
    void setChangedRec(Rect r);
    Rect changedRec() const { return changedRec_; }

    // The point this one was copied from (the first of a chain); empty for an original. Weak:
    // a copy must not keep its source alive.
    const std::weak_ptr<SketchPoint>& copyOfPoint() const { return copyOfPoint_; }
    bool isCopy() const { return hasCopySource_; }

    bool retired = false;        // sits in a tool's pool for reuse
    bool skipHashAdd = false;
    bool debugging = false;
    bool predicted = false;
    bool flagged = false;        // mark of the index's flag walks
    bool deleted = false;        // belongs to an undone stroke; searches pass over it
    bool enabled = false;        // takes part in sampled and unforced searches
    bool pointilization = false;
    std::int32_t pointType = kSketchPointTypeSketch;
    BeforeDeallocDelegateProtocol* delegate = nullptr;  // not owned; told on destruction
    std::uint64_t spiderVisitCount = 0;
    double calculatedRotation = 0;
    double calculatedRadius = 0;
    std::int64_t touchType = 0;
    double pressure = 0;
    double alpha = 0;
    double rotationalValue = 0;
    double speed = 0;
    double time_stamp = 0;
    Stroke* stroke = nullptr;  // not owned: the stroke this point belongs to
    double pathMajorRadius = 0;
    std::uint64_t strokeindex = 0;
    double toolRadius = 0;
    double azimuth = 0;
    double fatScore = 0;
    double skinnyScore = 0;
    std::uint64_t findCount = 0;
    Point vector;
    Point CGPointValue;  // view space while drawn, layer space once the stroke has ended
    Point azimuthVector;

private:
    static SketchPointRef makeWithStroke(Point p, Stroke* stroke, double strokeRadius);

    Rect changedRec_;
    std::weak_ptr<SketchPoint> copyOfPoint_;
    bool hasCopySource_ = false;
};

}  // namespace qvx
