#pragma once
// A uniform grid of 32-point cells holding sketch points, so that tools find quickly which
// earlier points lie near a place. Every drawing keeps a working index in view space and every
// layer one in layer space; both cover (0, 0, width, height) and store nothing outside.
//
// Threads: every operation takes the index's lock, so the background save can archive an index
// while the main thread keeps drawing (the adds simply wait for the archive to finish).

#include "engine/model/QVXMutableSet.h"
#include "engine/model/SketchPoint.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"

#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

class Drawing;
class Stroke;
class ArchiveEncoder;
class ArchiveDecoder;

using SketchPointList = std::vector<SketchPointRef>;

class SpatialHash : public Codable {
public:
    static constexpr double kCellSize = 32.0;
    static constexpr const char* kClassName = "SpatialHash";
    static constexpr const char* kOrientationKey = "DEVICE_ORIENTATION";
    static constexpr const char* kNameKey = "HASH_NAME";
    static constexpr const char* kColumnsKey = "HASH_COLUMNS";
    static constexpr const char* kRowsKey = "HASH_ROWS";

    // A grid over the portrait screen (UtilClass::screenSizePotraitInPoints) as it is now.
    SpatialHash();
    // A grid over a space of the given size in points.
    explicit SpatialHash(Size spaceInPoints);
    ~SpatialHash() override;
    SpatialHash(const SpatialHash&) = delete;
    SpatialHash& operator=(const SpatialHash&) = delete;

    // Archive: "DEVICE_ORIENTATION", "HASH_NAME", the grid size ("HASH_COLUMNS", "HASH_ROWS",
    // so a grid read on a smaller screen still holds every stored cell) and each cell that
    // holds points under "bucket<column>-<row>". A read index has fillEnabled off.
    std::string className() const override { return kClassName; }
    bool supportsSecureCoding() const override { return true; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static std::shared_ptr<SpatialHash> initWithCoder(ArchiveDecoder& coder);
    // The classes an index's archive holds (for the allowed-class lists of readers).
    static ClassList archiveClasses();
    static std::string bucketKey(int column, int row);

    // Grid size: cells needed to cover the portrait screen, the last row and column included.
    static int getHorizontalCells(Size spaceInPoints);
    static int getVerticalCells(Size spaceInPoints);

    // Cell addressing.
    static Point hashPoint(Point p) { return {p.x * 0.03125, p.y * 0.03125}; }
    QVXMutableSet* PointToSet(Point p);
    QVXMutableSet* cellAt(int column, int row);
    static Rect cellToRect(Point cell);
    static bool cellNOTOverlappedByCircle(Rect r, Point centre, double radius);
    static bool cellOverlappedByCircle(Rect r, Point centre, double radius);
    // Cells whose squares a circle of the radius around any point of p's cell can reach, p's
    // cell first, then outward in a spiral. The list is cached for the cell and the radius.
    std::vector<QVXMutableSet*> getSearchCells(Point p, double radius);
    Point spiralSearch(Point current, double radius);

    // Adding.
    bool addPoint(const SketchPointRef& point);
    bool addWithTolerance(const SketchPointRef& point, double tolerance);
    void addWithToleranceBulk(const SketchPointList& points, double tolerance, bool wantCopy);
    void fastAddSketchPoint(const SketchPointRef& point, Stroke* stroke);
    SketchPointRef newMaybeAddFillPoint(Point p, double tolerance);

    // Removing and marking.
    void removePoint(Point p);
    void removePoint(Point p, int pointType);
    void markAsDeleted(const SketchPointList& points, bool markDelete);
    void softDeletePoint(Point p, bool deleteFlag);
    void removeAllPointsFromStroke(const Stroke* stroke);
    void finalizeDeletes(const Stroke* stroke);
    void disableAll();
    void enableAll();
    void clearAll();
    void reduceFindCount();
    void retireFillPointsPercentage(double percentage);
    void commitPredicted();
    void flushPredicted();
    void deprecateDelegate(const BeforeDeallocDelegateProtocol* object);
    void transformPoints(const AffineTransform& t);

    // Reading. Lists hold copies unless said otherwise.
    SketchPointList findPoints(Point p, double radius, bool force, const Stroke* stroke = nullptr);
    SketchPointList findPointsNew(Point p, double radius, int searchMode);
    std::uint64_t findPointCount(Point p, double radius, const Stroke* stroke, int searchMode,
                                 bool overrideDisabled);
    bool findPointAny(Point p, double radius, const Stroke* stroke, int searchMode);
    SketchPointList findAllPointsInPlace(Point p, double radius);  // the stored points
    SketchPointList findEraserPoints(Point p, double radius, const Stroke* stroke);
    SketchPointList findFillPoints(Point p, double radius, double skipThreshold);
    SketchPointList findPointsAlternate(const SketchPoint& point, double radius,
                                        const Stroke* stroke, std::uint64_t maxDelta);
    SketchPointList getPoints();
    SketchPointList getNewPoints();
    SketchPointList getPointsFlaggedForDelete();
    SketchPointList getMaybeFlaggedPoints(bool flag, bool applyFlag);
    void logStats() const {}

    // Properties.
    std::string name() const;
    void setName(std::string name);
    Drawing* delegate = nullptr;  // not owned; set by the owner, never called
    bool fillEnabled() const { return fillEnabled_; }
    void setFillEnabled(bool on) { fillEnabled_ = on; }
    double scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(double s) { scaleFactor_ = s; }
    double deleteTolerance() const { return deleteTolerance_; }
    void setDeleteTolerance(double t) { deleteTolerance_ = t; }
    Point spiralStart() const { return spiralStart_; }
    void setSpiralStart(Point p) { spiralStart_ = p; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int width() const { return columns_ * int(kCellSize); }
    int height() const { return rows_ * int(kCellSize); }
    std::size_t predictedCount() const;
    std::size_t pointCount() const;  // stored points, deleted ones included
    // Seeds the generator behind the sampled searches (tests use it for repeatable draws).
    void setRandomSeed(std::uint32_t seed);

private:
    SpatialHash(int columns, int rows);
    QVXMutableSet* cellOf(Point p);
    QVXMutableSet* cellIndex(long column, long row);
    const std::vector<QVXMutableSet*>& searchCells(Point p, double radius);
    bool addWithToleranceLocked(const SketchPointRef& point, double tolerance);
    std::vector<QVXMutableSet*> candidateCells(Point q, double t);
    void forEachDeleteBoxMatch(Point q, const std::function<void(QVXMutableSet&, const SketchPointRef&)>& f);

    mutable std::recursive_mutex mutex_;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<QVXMutableSet> cells_;  // column-major: cells_[column * rows_ + row]
    bool searching_ = false;
    bool archiving_ = false;
    SketchPointList deferred_;
    std::string name_;
    bool fillEnabled_ = true;
    Point spiralDirection_{1, 0};
    Point spiralStart_;
    bool cacheValid_ = false;
    Point cacheCell_;
    double cacheRadius_ = 0;
    std::vector<QVXMutableSet*> cache_;
    std::vector<QVXMutableSet*> noCells_;
    std::optional<Point> lastAdded_;  // none on a new or cleared index
    SketchPointList predicted_;
    double scaleFactor_ = 1.0;
    double deleteTolerance_ = 2.0;
    QVXMutableSet::Random random_{0x5eed};
};

}  // namespace qvx
