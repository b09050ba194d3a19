/*
 * Creates, copies and archives sketch points, and tells a point's delegate when the point dies.
 * The factories build a fresh object, fill in what their source knows and stamp the current time;
 * the stroke-based ones share makeWithStroke and then adjust the kind. Copies keep the original's
 * time stamp and a weak link to it. Archives hold just the type and the location, so a point read
 * back has lost its stroke, radii and scores.
 */
#include "engine/model/SketchPoint.h"

#include "engine/services/UtilClass.h"
#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/graphics/RectMath.h"

namespace qvx {

SketchPointRef SketchPoint::newSketchPointWithCGPoint(Point p) {
    auto point = std::make_shared<SketchPoint>();
    point->pointType = kSketchPointTypeSketch;
    point->CGPointValue = p;
    point->enabled = true;
    point->time_stamp = UtilClass::timestamp();
    // Zero here, while the other factories start from the null rect; setChangedRec replaces either
    // one if rectIsEmpty accepts it.
    point->changedRec_ = Rect{};  // the zero rect
    return point;
}

// Common base of the stroke factories. The radius goes into both pathMajorRadius and toolRadius,
// and the type is sketch until the caller overrides it.
SketchPointRef SketchPoint::makeWithStroke(Point p, Stroke* stroke, double strokeRadius) {
    auto point = std::make_shared<SketchPoint>();
    point->CGPointValue = p;
    point->stroke = stroke;
    point->pathMajorRadius = strokeRadius;
    point->toolRadius = strokeRadius;
    point->enabled = true;
    point->time_stamp = UtilClass::timestamp();
    point->changedRec_ = Rect::null();
    point->pointType = kSketchPointTypeSketch;
    return point;
}

SketchPointRef SketchPoint::newSketchPointWithCGPoint(Point p, Stroke* stroke, double strokeRadius) {
    return makeWithStroke(p, stroke, strokeRadius);
}

SketchPointRef SketchPoint::newFillPointWithCGPoint(Point p, Stroke* stroke, double strokeRadius) {
    auto point = makeWithStroke(p, stroke, strokeRadius);
    point->pointType = kSketchPointTypeFill;
    return point;
}

SketchPointRef SketchPoint::newEraserPointWithCGPoint(Point p, Stroke* stroke, double strokeRadius) {
    auto point = makeWithStroke(p, stroke, strokeRadius);
    point->pointType = kSketchPointTypeEraser;
    return point;
}

SketchPointRef SketchPoint::newPointilizationPointWithCGPoint(Point p, Stroke* stroke,
                                                              double strokeRadius) {
    auto point = makeWithStroke(p, stroke, strokeRadius);
    // The type stays sketch and only the flag marks the point, so a cell counts it in
    // pointilizationCount but not in fillCount.
    point->pointilization = true;
    return point;
}

// Takes over the sample's values without keeping a reference to it; velocity becomes speed. No
// stroke or toolRadius is set, and the sample's force is not carried over.
SketchPointRef SketchPoint::newSketchPointWithQVXPoint(const QVXPoint& sample) {
    auto point = std::make_shared<SketchPoint>();
    point->fatScore = sample.fatScore;
    point->skinnyScore = sample.skinnyScore;
    point->azimuth = sample.azimuthAngle;
    point->azimuthVector = sample.azimuthVector;
    point->CGPointValue = sample.location;
    point->predicted = sample.predicted;
    point->pointType = kSketchPointTypeSketch;
    point->pathMajorRadius = sample.pathMajorRadius;
    point->enabled = true;
    point->time_stamp = UtilClass::timestamp();
    point->changedRec_ = Rect::null();
    point->calculatedRotation = sample.rotation;
    point->calculatedRadius = sample.radius;
    point->touchType = sample.touchType;
    point->speed = sample.velocity;
    return point;
}

// Fields are copied one by one so that pool and delegate state can be left out. A field added to
// the class has to be added here too, or copies will silently lack it.
SketchPointRef SketchPoint::copySketchPoint(const SketchPoint& s) {
    auto c = std::make_shared<SketchPoint>();
    c->findCount = s.findCount;
    c->fatScore = s.fatScore;
    c->skinnyScore = s.skinnyScore;
    c->predicted = s.predicted;
    c->alpha = s.alpha;
    c->rotationalValue = s.rotationalValue;
    c->azimuth = s.azimuth;
    c->azimuthVector = s.azimuthVector;
    c->calculatedRotation = s.calculatedRotation;
    c->calculatedRadius = s.calculatedRadius;
    c->toolRadius = s.toolRadius;
    c->touchType = s.touchType;
    c->CGPointValue = s.CGPointValue;
    c->stroke = s.stroke;
    c->enabled = s.enabled;
    c->speed = s.speed;
    c->pathMajorRadius = s.pathMajorRadius;
    c->deleted = s.deleted;
    c->changedRec_ = s.changedRec_;
    c->pressure = s.pressure;
    c->vector = s.vector;
    c->pointType = s.pointType;
    c->strokeindex = s.strokeindex;
    c->time_stamp = s.time_stamp;
    // retired, skipHashAdd, debugging, flagged, pointilization, delegate and spiderVisitCount
    // stay at their zero values: a copy is nobody's pool entry and no stroke's member.
    // The source is only referred to, never changed, through the copy.
    c->copyOfPoint_ = s.hasCopySource_ ? s.copyOfPoint_ : const_cast<SketchPoint&>(s).weak_from_this();
    // Lets a copy of a copy point to the first original: with A copied to B and B to C, C refers
    // to A. The link is weak and does not keep A alive, so a separate flag is needed to tell
    // "source gone" from "never a copy".
    c->hasCopySource_ = true;
    return c;
}

void SketchPoint::encodeWithCoder(ArchiveEncoder& coder) {
    coder.encodeInteger(kPointTypeKey, pointType);
    coder.encodePoint(kPointValueKey, CGPointValue);
}

// The time stamp is that of reading, not of drawing, as none is archived. Fields not set here keep
// their class defaults, and the location is not checked for being finite; decodePointData does
// that for pasted points.
SketchPointRef SketchPoint::initWithCoder(ArchiveDecoder& coder) {
    auto point = std::make_shared<SketchPoint>();
    point->CGPointValue = coder.decodePoint(kPointValueKey);
    point->pointType = static_cast<std::int32_t>(coder.decodeInt32(kPointTypeKey));
    point->time_stamp = UtilClass::timestamp();
    return point;
}

// The delegate gets a pointer to a point already being destroyed: it may use it to find and drop
// its entry, but must not store it or try to share ownership of it.
SketchPoint::~SketchPoint() {
    if (delegate) delegate->onDealloc(this);
}

// Grows to cover all rects so far: (0, 0, 10, 10) and then (5, 5, 10, 10) give (0, 0, 15, 15). An
// empty start is replaced rather than united, since a union with the zero rect could pull in the
// origin and turn (100, 100, 10, 10) into (0, 0, 110, 110).
void SketchPoint::setChangedRec(Rect r) {
    changedRec_ = rectIsEmpty(changedRec_) ? r : rectUnion(changedRec_, r);
}

}  // namespace qvx
