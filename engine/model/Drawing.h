#pragma once
// The open document: two layers of pixels with their layer-space point indexes (through a
// LayerManager), a working point index in view space, the stroke list that is also the undo
// stack, two scratch bitmaps that mirror the visible part of the top layer, the paper, and the
// drawing's tools with a small stack whose top is the active tool.
//
// Ownership: the drawing owns its layers, scratch bitmaps, working index, stroke list, both
// prepared entries, colours, background image and every tool (shared with the tool stack, so a
// tool on the stack stays alive while it is there). Tools, layers, strokes and views keep plain
// back pointers to the drawing, which must outlive them. The library record (DrawingToken) is
// not owned: the drawing reaches it through the token block set by its owner.
//
// Threads: everything here runs on the main thread (samples, display-link frames, the user
// interface). `objectLock()` is held by whoever archives the drawing off the main thread.
//
// The implementation is split by topic: Drawing.cpp (document, tools, tool stack),
// Drawing+Strokes.cpp (stroke road, undo and redo, working index) and Drawing+Compositing.cpp
// (scratch window, compositing, flattening).

#include "engine/model/DrawingToken.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/model/LayerManager.h"
#include "engine/model/QVXPoint.h"
#include "engine/model/SketchPoint.h"
#include "engine/model/SpatialHash.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

class Drawing;
class DispatchQueue;
class RenderStructure;
class CanvasTransformView;
class Stroke;
class base_pencil;

using ToolRef = std::shared_ptr<base_pencil>;
using StrokeRef = std::shared_ptr<Stroke>;

// Yields the drawing's library record (null when it has none).
using TokenBlock = std::function<DrawingTokenRef(Drawing&)>;
// Yields the canvas view's current transform.
using TransformBlock = std::function<AffineTransform()>;

// One channel of a render rule as the per-channel compositing step sees it.
struct RenderRuleTag {
    std::uint64_t Blur = 0;
    bool Pointilize = false;
    double Alpha = 1.0;
    bool ColorContext = false;
    double doubleRender = 0;
    double ContextScale = 0;  // carried along, not used
    bool unused = false;
    Rect UpdateRect = Rect::null();
};

// The answer of the per-channel step: the channel bitmap (owned by the caller), its rect in
// view points, and whether the step succeeded.
struct ChannelResult {
    std::unique_ptr<BitmapContext> context;
    Rect rect = Rect::null();
    bool success = false;
};

class Drawing {
public:
    static constexpr std::uint64_t kUndoLevels = 125;
    static constexpr std::uint64_t kMaxUncached = 5;
    static constexpr double kHashTolerance = 2.0;
    static constexpr double kReleaseSearchRadius = 3.0;
    static constexpr double kPointillizePointSize = 6.0;

    // A new, empty drawing with the given UUID (the `init:` of the document).
    explicit Drawing(std::string uuid);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // ------------------------------------------------------------------ links to the owner

    void setGetTokenBlock(TokenBlock block) { getTokenBlock_ = std::move(block); }
    const TokenBlock& getTokenBlock() const { return getTokenBlock_; }
    // The block's answer for this drawing, or null without a block.
    DrawingTokenRef token();
    void setGetTransformBlock(TransformBlock block) { getTransformBlock_ = std::move(block); }
    const TransformBlock& getTransformBlock() const { return getTransformBlock_; }
    // The canvas view's current transform; the identity without a block.
    AffineTransform transform() const;

    bool locked();
    void setLocked(bool locked);
    std::int64_t orientation();
    double rotation() const { return rotation_; }
    void setRotation(double radians);
    // 0 portrait, 1 upside down, 2 to the left, 3 to the right (0 when none applies).
    std::int64_t UpDirection() const;
    void setIsBackground(bool flag);
    bool isBackground() const { return isBackGround_; }

    // ------------------------------------------------------------------ document state

    bool dirty() const { return dirty_; }
    // YES also clears justCreated; every call resets the gallery scroll position.
    void setDirty(bool dirty);
    bool justCreated() const { return justCreated_; }
    void setJustCreated(bool v) { justCreated_ = v; }
    bool decoded() const { return decoded_; }
    void setDecoded(bool v) { decoded_ = v; }
    bool asyncEncode() const { return asyncEncode_; }
    void setAsyncEncode(bool v) { asyncEncode_ = v; }
    bool drawingUnder() const { return drawingUnder_; }
    void setDrawingUnder(bool v) { drawingUnder_ = v; }
    bool drawingOver() const { return drawingOver_; }
    void setDrawingOver(bool v) { drawingOver_ = v; }
    bool activeHashIsCurrent() const { return activeHashIsCurrent_; }
    void setActiveHashIsCurrent(bool v) { activeHashIsCurrent_ = v; }
    bool doHash() const { return doHash_; }
    bool isStroking() const { return stroking; }
    bool blurring() const { return blurring_; }
    Size outputFrameSize() const { return outputFrameSize_; }
    void setOutputFrameSize(Size s) { outputFrameSize_ = s; }
    const std::string& uuid() const { return uuid_; }
    void setUuid(std::string v) { uuid_ = std::move(v); }
    const std::string& imagePath() const { return imagePath_; }
    void setImagePath(std::string v) { imagePath_ = std::move(v); }
    const std::string& dataPath() const { return dataPath_; }
    void setDataPath(std::string v) { dataPath_ = std::move(v); }
    const ImageRef& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(ImageRef image) { backgroundImage_ = std::move(image); }
    const std::string& backgroundDrawingUUID() const { return backgroundDrawingUUID_; }
    void setBackgroundDrawingUUID(std::string v) { backgroundDrawingUUID_ = std::move(v); }
    const std::string& referenceDrawingUUID() const { return referenceDrawingUUID_; }
    void setReferenceDrawingUUID(std::string v) { referenceDrawingUUID_ = std::move(v); }
    Rect referenceDrawingRect() const { return referenceDrawingRect_; }
    void setReferenceDrawingRect(Rect r) { referenceDrawingRect_ = r; }
    const std::string& backgroundImageName() const { return backgroundImageName_; }
    void setBackgroundImageName(std::string v) { backgroundImageName_ = std::move(v); }
    std::int64_t legacyOrientation() const { return legacyOrientation_; }
    void setLegacyOrientation(std::int64_t v) { legacyOrientation_ = v; }
    bool postNotifications() const { return postNotifications_; }
    void setPostNotifications(bool v) { postNotifications_ = v; }
    // Handed over by the canvas view each frame; the drawing does not use it.
    const std::shared_ptr<DispatchQueue>& DispatchQueue_() const { return dispatchQueue_; }
    void setDispatchQueue(std::shared_ptr<DispatchQueue> q) { dispatchQueue_ = std::move(q); }
    LayerManager* layer_manager() const { return layer_manager_.get(); }
    std::vector<StrokeRef>& strokes() { return strokes_; }
    const std::vector<ToolRef>& toolStack() const { return toolStack_; }
    std::uint64_t strokeIndexCounter() const { return strokeIndexCounter_; }
    std::int64_t activeStrokeIndex() const { return active_stroke_index_; }
    // Held while the drawing is archived (possibly off the main thread).
    std::recursive_mutex& objectLock() { return objectLock_; }

    // ------------------------------------------------------------------ paper

    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    // Stores the colour and makes the background image a layer-sized image of it.
    void setBackgroundColor(const Color& color);
    // 1 light grey, 2 grey, 3 dark grey, 4 black, 5 skin tone, anything else white.
    static Color pageIndextoPaperColor(std::uint64_t index);
    // The paper colour of the blank page chosen in the gallery.
    static Color currentPaperColor();

    // ------------------------------------------------------------------ tools and the tool stack

    // The active tool (top of the stack), told that it works on this drawing; null when none.
    ToolRef active_tool();
    ToolRef getModifiedTool(QVXPoint* sample) { (void)sample; return active_tool(); }

    const ToolRef& hardpencil() const { return hardpencil_; }
    void setHardpencil(ToolRef t) { hardpencil_ = std::move(t); }
    const ToolRef& sketchpencil() const { return sketchpencil_; }
    void setSketchpencil(ToolRef t) { sketchpencil_ = std::move(t); }
    const ToolRef& eraser() const { return eraser_; }
    void setEraser(ToolRef t) { eraser_ = std::move(t); }
    const ToolRef& pressure_eraser() const { return pressure_eraser_; }
    void setPressure_eraser(ToolRef t) { pressure_eraser_ = std::move(t); }
    const ToolRef& pencil() const { return pencil_; }
    void setPencil(ToolRef t) { pencil_ = std::move(t); }
    const ToolRef& pointpencil() const { return pointpencil_; }
    void setPointpencil(ToolRef t) { pointpencil_ = std::move(t); }
    const ToolRef& applepencil() const { return applepencil_; }
    void setApplepencil(ToolRef t) { applepencil_ = std::move(t); }
    const ToolRef& fillpencil() const { return fillpencil_; }
    void setFillpencil(ToolRef t) { fillpencil_ = std::move(t); }

    // Tool-stack rules: see Drawing.cpp. Each answers the tool given.
    ToolRef pushTool(ToolRef tool);
    ToolRef popTool();   // the removed tool, or null
    ToolRef peekTool();  // the top, or null
    void swapActiveTool(ToolRef tool);
    void setActiveTool(ToolRef tool) { active_tool_ = std::move(tool); }
    // Swaps the hard-pencil slot between the legacy and the current pencil; YES when the new
    // pencil took the active tool's place.
    bool setLegacyPencil(bool legacy);
    const Color& drawColor() const { return drawColor_; }
    void setDrawColor(const Color& color);
    // Whether the tool is of the kind, as the tool registry tells.
    static bool toolIsKind(const base_pencil* tool, ToolKind kind);

    // Kept for callers that ask; nothing depends on them.
    bool hasFileBacking() const;
    double drawingComplexityScore() const { return 0; }
    void wentskinny();
    void clearBottomLayer();
    void setDrawingAsBackground(Drawing*) {}

    // ------------------------------------------------------------------ stroke road

    void strokeStart(const QVXPoint& sample, double radius, bool soft);
    // Stores a copy of the point in the current entry and answers it (null without an entry).
    SketchPointRef stroke(const SketchPointRef& point);
    void strokeEnd(const QVXPoint& sample);
    void strokeFinalize(const QVXPoint& sample);
    void tapStart(const QVXPoint& sample, double radius, bool soft) { strokeStart(sample, radius, soft); }
    void tap(const SketchPointRef& point);
    void tapEnd(const QVXPoint* sample);
    void cancelStrokeInProgress();

    Stroke* getCurrentStroke() const { return current_stroke_; }
    Stroke* getLastStroke() const;
    std::uint64_t strokeCount() const { return strokes_.size(); }
    std::uint64_t lastStrokeCount() const;
    SketchPointRef objectAtIndex(std::uint64_t index) const;
    Point vectorAtIndex(std::uint64_t index) const;

    // ------------------------------------------------------------------ entries and undo

    void prepNextStroke();
    void resetDrawStrokePrep();
    Stroke* initializeNewStroke(const QVXPoint& sample, double radius, bool soft);
    Stroke* getNextDrawStroke();
    Stroke* getNextEraseStroke();
    void addStroke(StrokeRef stroke);
    StrokeRef removeLastStroke();
    void fixlist();

    bool undo();
    void redo();
    bool undoAvailable();
    bool redoAvailable() const;
    std::uint64_t undoLevels() const { return undoLevels_; }
    std::uint64_t maxUncached() const { return kMaxUncached; }
    void setUndoLevels(std::uint64_t levels) { undoLevels_ = levels; }
    void cleanupUndo(std::uint64_t levels, std::uint64_t maxUncached);

    // Undoable actions.
    void doAction(StrokeRef entry);
    void clearLayers();
    void deleteAll(const Color& color);
    // `view` (not owned) is read while the entry is made and run.
    void commitTransform(const CanvasTransformView* view);
    // The pasted image; null (logged, no entry) when the pasteboard holds nothing usable.
    ImageRef paste(const AffineTransform& t);
    // Not undoable: empties the document.
    void clearAll();

    // Memory.
    void didRecieveMemoryWarning();
    void cacheAllStrokes();
    bool cacheStroke();
    Stroke* findStrokeForMemoryWarning() const;

    // ------------------------------------------------------------------ working point index

    // Made on first use ("Active_hash", the drawing as delegate).
    SpatialHash* hash();
    void refreshActiveHashFromLayer();
    void copyMasterHashIntoWorkingHash(const AffineTransform& t);
    void copyWorkingHashIntoMasterHash(const AffineTransform& t);
    void transformPointsInPlace(const SketchPointList& points, const AffineTransform& t) const;
    void clearHashes();
    void deprecateDelegate(const BeforeDeallocDelegateProtocol* object);
    SketchPointList findPoints(Point p, double radius);
    SketchPointRef findClosestPointOnStroke(const SketchPointRef& point, const Stroke* stroke);
    void removePoint(const SketchPointRef& point);
    void removeCollisionPoints(const SketchPointRef& point, int radius);
    void pointsDeleted(const SketchPointList& points);
    Stroke* validateStroke(SketchPoint& point) const;

    // ------------------------------------------------------------------ scratch and compositing

    // Composites one render rule into the scratch bitmap and the layer bitmap.
    void updateDisplayContext(RenderStructure* rule, const AffineTransform& zoomTransform,
                              BitmapContext* layerContext, BitmapContext* scratchContext);
    // The per-channel step: cuts the tag's rect out of the stroke bitmap (filtered and tinted as
    // the tag says) and clears it there.
    ChannelResult copyDataWithRule(const RenderRuleTag& tag, BitmapContext* context, double renderScale);
    // Draws the channel into the scratch bitmap; answers the rect in scratch units (without the
    // window offset).
    Rect copyIntoScratch(Rect r, const BitmapContext& channel, const Color* color, BitmapContext* scratch);
    void copyIntoPrimary(Rect r, const BitmapContext& channel, const AffineTransform& t, Rect scratchRect,
                         BitmapContext* canvasContext);
    // Draws the source rect into the destination rect with the active tool's blend mode, tinted
    // with its colour when asked. Nothing without either bitmap; false when nothing was drawn.
    bool copyContextData(const BitmapContext* source, BitmapContext* dest, Rect sourceRect, Rect destRect,
                         bool useColor, double alpha);
    // Scratch window height / the size's height.
    double getScaleFactor(Size size) const;
    double zoom() const { return transform().a; }
    static Rect calcScratchRectWindow(Size scratchSize, Size layerSize, const AffineTransform& t);
    Rect getScratchRectWindow() const { return scratchRectWindow_; }
    void setScratchRectWindow(Rect r) { scratchRectWindow_ = r; }
    // Throws NamedException "NULLContext" without a layer bitmap.
    void buildPrimaryScratchContext(const AffineTransform& t, BitmapContext* layerContext);
    void rebuildScratchContext();
    void buildScratchContextZoomedOut(const AffineTransform& t, BitmapContext* unused);
    void clearPrimaryAndScratchContext();
    void clearScratchContextPrimary();
    void clearScratchContextOverDraw();
    BitmapContext* scratchcontext() const { return scratchcontext1_.get(); }
    BitmapContext* getScratchContext() const { return scratchcontext1_.get(); }
    BitmapContext* getScratchContextOverDrawing() const { return scratchcontext2_.get(); }
    BitmapContext* primarycontext() const;
    BitmapContext* getBackgroundContext() const;
    void setImage(const ImageRef& image, double rotation);
    // A new layer-sized bitmap of background (when asked), layer 1 and layer 0; the caller owns it.
    std::unique_ptr<BitmapContext> getFlattenedImage(bool withBackground, const AffineTransform& t);
    ImageRef getImage(bool withBackground, bool doInvert);
    Rect drawRect() const { return drawRect_; }
    void setDrawRect(Rect r) { drawRect_ = r; }
    Size getScratchRectSize() const { return drawRect_.size; }
    static Rect getScreenBounds();
    static Size getDesiredScreenResolution();

    // Over- and under-drawing (switched off in this build; kept working).
    void collapseOverContextOntoCanvas(const AffineTransform& t, double scale);
    void collapseOverContext(const AffineTransform& t, double scale);
    void collapseUnderContext(const AffineTransform& t, double scale);
    void setScratchSize(Size size, BitmapContext* context);
    std::unique_ptr<BitmapContext> buildContextFromLayers(Rect r, const AffineTransform& t);
    Layer* addLayer(const Color& color, double alpha);
    static void debugRect(Rect r, BitmapContext* context);

    // Work bitmaps of the filtered channel are made through this (tests make it fail to reach
    // the memory-warning retry). Null restores the default.
    using BitmapMaker = std::function<std::unique_ptr<BitmapContext>(double width, double height)>;
    void setWorkBitmapMakerForTesting(BitmapMaker maker) { workBitmapMaker_ = std::move(maker); }

    bool stroking = false;

private:
    void privateInit();
    void makeTools();
    Layer* activeLayer() const;
    SpatialHash* activeLayerHash() const;
    Point layerCentreTransform(Point p, const AffineTransform& t) const;
    void dropRedoTail();
    void releaseEntryUndoData(Stroke& entry, const AffineTransform& t);
    void finalizeCurrentStroke(const QVXPoint& sample);
    std::unique_ptr<BitmapContext> makeWorkBitmap(double w, double h) const;
    int activeBlendMode();
    std::optional<Color> activeToolColor();
    double activeDrawScale(int channel);
    void clearActiveToolStrokeBitmaps();

    ToolRef active_tool_;
    Stroke* current_stroke_ = nullptr;  // one of strokes_ (kept alive there) while drawn
    StrokeRef next_draw_stroke_;
    StrokeRef next_erase_stroke_;
    std::unique_ptr<BitmapContext> scratchcontext1_;
    std::unique_ptr<BitmapContext> scratchcontext2_;
    std::shared_ptr<SpatialHash> working_hash_;
    bool dirty_ = false;
    Rect drawRect_;
    std::int64_t active_stroke_index_ = -1;
    Color drawColor_ = Color::black();
    std::optional<Color> backgroundColor_;
    bool postNotifications_ = false;
    std::shared_ptr<DispatchQueue> dispatchQueue_;
    std::vector<ToolRef> toolStack_;
    double rotation_ = 0;
    std::uint64_t strokeIndexCounter_ = 0;
    bool isBackGround_ = false;
    Rect scratchRectWindow_;
    bool justCreated_ = false;
    bool drawingUnder_ = false;
    bool drawingOver_ = false;
    bool decoded_ = false;
    bool asyncEncode_ = false;
    bool doHash_ = true;
    bool activeHashIsCurrent_ = false;
    bool blurring_ = false;
    TransformBlock getTransformBlock_;
    std::string dataPath_;
    TokenBlock getTokenBlock_;
    std::shared_ptr<LayerManager> layer_manager_;
    std::vector<StrokeRef> strokes_;
    std::string uuid_;
    std::string imagePath_;
    std::uint64_t undoLevels_ = kUndoLevels;
    ToolRef eraser_;
    ToolRef pressure_eraser_;
    ToolRef pencil_;
    ToolRef hardpencil_;
    ToolRef sketchpencil_;
    ToolRef applepencil_;
    ToolRef pointpencil_;
    ToolRef fillpencil_;
    ImageRef backgroundImage_;
    std::string backgroundDrawingUUID_;
    std::string referenceDrawingUUID_;
    Rect referenceDrawingRect_ = Rect::null();
    std::string backgroundImageName_;
    std::int64_t legacyOrientation_ = 0;
    Size outputFrameSize_;
    std::recursive_mutex objectLock_;
    BitmapMaker workBitmapMaker_;

    // ------------------------------------------------------------------ archive
    // Added by the storage work: the drawing's keyed archive ("Drawing"), implemented in
    // DrawingArchive.cpp; DrawingArchive.h describes the snapshot behind a background save.
public:
    static constexpr const char* kArchiveClassName = "Drawing";
    static bool supportsSecureCoding() { return true; }
    // The classes a reader of a drawing file allows.
    static ClassList archiveClasses();
    // Writes the drawing's keys. Main thread (or wherever nothing else changes the drawing).
    void encodeWithCoder(ArchiveEncoder& coder);
    // A drawing read from an archive: no strokes, no undo history, at least two layers. Null
    // (after coder.fail) for a damaged archive.
    static std::unique_ptr<Drawing> initWithCoder(ArchiveDecoder& coder);
    // Writes the drawing to its data file in Documents under its lock. False (logged) when
    // nothing was written; the earlier file is then as it was. Main thread.
    bool Save();
    // Takes a snapshot now (main thread: the layers' pixels are copied, the point indexes lock
    // themselves), then archives and writes it on the global user-initiated queue, which never
    // touches the drawing again. `completion` (may be empty) gets the result on that queue.
    void saveAsync(std::function<void(bool)> completion);
    // The drawing stored in that UUID's data file, with `uuid` set to it; null (logged) when
    // the UUID is not a UUID or the file is missing or cannot be read.
    static std::unique_ptr<Drawing> loadDrawing(const std::string& uuid);

private:
    friend class DrawingArchive;
    struct DecodeTag {};
    // An empty shell that DrawingArchive fills while reading.
    explicit Drawing(DecodeTag) {}
};

}  // namespace qvx
