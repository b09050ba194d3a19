// The document itself: creation, the links to its owner, dirty state, paper, and the tools
// with their stack.

#include "engine/model/Drawing.h"

#include "engine/model/Stroke.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

namespace qvx {

using namespace settings;

namespace {

// These two names are used for every new drawing, whatever its UUID, so the default paths stay the
// same until setImagePath and setDataPath replace them.
constexpr const char* kScreenImageName = "screen_image";
constexpr const char* kScreenDataName = "screen_data";
constexpr double kRotationOffsetAtCreation = 10.0;

}  // namespace

Drawing::Drawing(std::string uuid) : uuid_(std::move(uuid)) {
    drawRect_ = UtilClass::screenBounds();
    // Only the starting values are set here; hasFileBacking later looks at the file name part of
    // dataPath_ alone.
    imagePath_ = (files::documentsDirectory() / kScreenImageName).string();
    dataPath_ = (files::documentsDirectory() / kScreenDataName).string();

    layer_manager_ = std::make_shared<LayerManager>();
    layer_manager_->drawing = this;
    layer_manager_->drawingUUID = uuid_;
    const Rect layerRect{{0, 0}, UtilClass::getInitialLayerSize()};
    // Each layer gets a point index of its own, never a shared one. addLayer may answer null, so
    // the back pointer is set only on a layer that was made.
    for (int i = 0; i < 2; ++i) {
        Layer* layer = layer_manager_->addLayer(Color::clear(), 1.0, layerRect, std::make_shared<SpatialHash>());
        if (layer) layer->drawing = this;
    }

    scratchcontext1_ = BitmapContext::create(drawRect_.size.width, drawRect_.size.height);
    scratchcontext2_ = BitmapContext::create(drawRect_.size.width, drawRect_.size.height);
    // Until a transform is applied, the window covers the whole scratch bitmap from the origin,
    // measured in the bitmap's own size. Without a bitmap it keeps its default value.
    if (scratchcontext1_) {
        scratchRectWindow_ = makeRect(0, 0, scratchcontext1_->width(), scratchcontext1_->height());
    }
    clearPrimaryAndScratchContext();
    doHash_ = true;
    // The check matters because buildPrimaryScratchContext throws when there is no layer bitmap.
    if (primarycontext()) buildPrimaryScratchContext(AffineTransform::identity(), primarycontext());

    privateInit();
    // An empty stroke list gives -1, the same value the field starts with, so an index of 0 or
    // more means that there is a stroke to point at.
    active_stroke_index_ = static_cast<std::int64_t>(strokes_.size()) - 1;

    // White, opaque paper of the layer size.
    backgroundImage_ = UtilClass::imageWithColor(Color::white(1.0, 1.0), layerRect);
}

Drawing::~Drawing() {
    // Entries and tools point back at the drawing and at its layers: drop them first, while
    // everything they refer to still exists.
    current_stroke_ = nullptr;
    next_draw_stroke_.reset();
    next_erase_stroke_.reset();
    strokes_.clear();
    toolStack_.clear();
    active_tool_.reset();
    // Slots, the stack and active_tool_ share ownership, and two slots may hold the same tool
    // (pencil_ and sketchpencil_ do after makeTools). A tool is destroyed only when its last
    // holder lets go, so all of them are emptied.
    for (ToolRef* slot : {&eraser_, &pressure_eraser_, &pencil_, &hardpencil_, &sketchpencil_,
                          &applepencil_, &pointpencil_, &fillpencil_}) {
        slot->reset();
    }
}

// Runs from the constructor once the layers and scratch bitmaps exist. Inside it, makeTools must
// come before the radius, rotation and draw rect settings, which work on the slots it fills.
void Drawing::privateInit() {
    // The Caches folder is not emptied here: it may hold the cached undo blocks of another open
    // drawing (a copy or share made from the gallery). The app empties it at launch.
    strokeIndexCounter_ = 0;
    strokes_.clear();
    // Room for 1000 entries up front keeps the list from reallocating while strokes are added, up
    // to that number.
    strokes_.reserve(1000);
    blurring_ = UtilClass::getDefaultBool(kStrokeBlurring);
    drawColor_ = Color::black();

    makeTools();
    UserDefaults::standard().synchronize();

    if (UtilClass::focusCircleEnabled()) {
        const double r = UtilClass::getDefaultFloat(kActivePencilRadius);
        const double dial = UtilClass::getDefaultFloat(kActivePencilRotation2);
        // After makeTools, pencil_ is the sketch pencil, so this pair covers the sketch pencil and
        // the hard pencil.
        for (const ToolRef& t : {pencil_, hardpencil_}) {
            if (!t) continue;
            t->setRadius(r);
            t->setRotation(dial);
        }
        if (eraser_) eraser_->setRadius(UtilClass::getDefaultFloat(kActiveEraserRadius));
    }
    if (eraser_) eraser_->sleep();
    // The offset is applied whether or not the focus circle is enabled, unlike the saved dial
    // value above.
    for (const ToolRef& t : {pencil_, hardpencil_}) {
        if (t) t->set_rotation_offset(kRotationOffsetAtCreation);
    }
    // pressure_eraser_ is null when pressure sensitivity is on, because eraser_ then holds the
    // pressure eraser.
    for (const ToolRef& t : {eraser_, pressure_eraser_}) {
        if (t) t->setDrawRect(UtilClass::screenBounds());
    }

    if (hardpencil_) {
        // The stack is still empty here, so pushTool takes its first branch and the hard pencil
        // becomes both the only entry and the active tool.
        pushTool(hardpencil_);
        hardpencil_->setDrawColor(drawColor_);
    }
    if (active_tool_) active_tool_->setDrawRect(UtilClass::screenBounds());

    UserDefaults::standard().synchronize();
    refreshActiveHashFromLayer();
    prepNextStroke();
}

void Drawing::makeTools() {
    DrawingToolFactory& factory = DrawingToolFactory::shared();
    ToolMakeOptions options;
    options.pointillize = UtilClass::getDefaultBool(kPointillismShader);

    const bool legacy = UtilClass::getDefaultBool(kUseLegacyPencil);
    hardpencil_ = factory.make(legacy ? ToolKind::LegacyHardPencil : ToolKind::HardPencil, *this, options);

    sketchpencil_ = factory.make(ToolKind::SketchPencil, *this, options);
    if (sketchpencil_) {
        sketchpencil_->setDrawColor(Color::black());
        sketchpencil_->setSoft(true);
        sketchpencil_->sleep();
    }

    // With pressure sensitivity the pressure eraser takes the main eraser slot and its own slot
    // stays empty; otherwise both slots are filled with different kinds.
    if (UtilClass::pressureSensitive()) {
        eraser_ = factory.make(ToolKind::PressureEraser, *this, options);
        pressure_eraser_.reset();
    } else {
        eraser_ = factory.make(ToolKind::PencilEraser, *this, options);
        pressure_eraser_ = factory.make(ToolKind::PressureEraser, *this, options);
    }
    pointpencil_ = factory.make(ToolKind::PointPencil, *this, options);
    // Both slots name one object, so a change made through either shows in the other until a
    // setter replaces one of them.
    pencil_ = sketchpencil_;
    applepencil_.reset();
    fillpencil_.reset();
}

// ---------------------------------------------------------------------- links to the owner

DrawingTokenRef Drawing::token() {
    // Calling an empty std::function throws, hence the check. Callers must also expect null from
    // the block itself.
    if (!getTokenBlock_) return nullptr;
    return getTokenBlock_(*this);
}

AffineTransform Drawing::transform() const {
    if (!getTransformBlock_) return AffineTransform::identity();
    return getTransformBlock_();
}

bool Drawing::locked() {
    DrawingTokenRef t = token();
    return t && t->locked;
}

// Without a library record the value is dropped and locked() goes on answering false, since the
// drawing keeps no copy.
void Drawing::setLocked(bool value) {
    if (DrawingTokenRef t = token()) t->locked = value;
}

std::int64_t Drawing::orientation() {
    DrawingTokenRef t = token();
    return t ? t->orientation : 0;
}

void Drawing::setRotation(double radians) {
    // The local copy is set first and unconditionally, so rotation() and UpDirection() work
    // without a record.
    rotation_ = radians;
    if (DrawingTokenRef t = token()) t->rotation = radians;
}

std::int64_t Drawing::UpDirection() const {
    if (UtilClass::rotationIsPortrait(rotation_)) return 0;
    if (UtilClass::rotationIsPortraitUpsideDown(rotation_)) return 1;
    if (UtilClass::rotationIsToTheLeft(rotation_)) return 2;
    if (UtilClass::rotationIsToTheRight(rotation_)) return 3;
    return 0;
}

void Drawing::setIsBackground(bool flag) {
    isBackGround_ = flag;
    if (DrawingTokenRef t = token()) t->hidden = flag;
}

// ---------------------------------------------------------------------- document state

void Drawing::setDirty(bool value) {
    dirty_ = value;
    // Only a true value ends the just-created state; setDirty(false) leaves it as it is.
    if (value) justCreated_ = false;
    QuorvixStateManager::globalState().setGalleryScrollPosition(0);
}

bool Drawing::hasFileBacking() const {
    if (dataPath_.empty()) return false;
    // The directory part of the stored path is ignored and the name is looked up in the current
    // Documents folder, so a path recorded under a different folder still finds its file.
    const std::filesystem::path name = std::filesystem::path(dataPath_).filename();
    return files::exists(files::documentsDirectory() / name);
}

void Drawing::wentskinny() { logLine("Went skinny"); }

void Drawing::clearBottomLayer() { logLine("%s not implemented", __func__); }

// ---------------------------------------------------------------------- paper

void Drawing::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    // A drawing made through the DecodeTag constructor starts without a layer manager, so the
    // initial layer size stands in for it.
    const Size size = layer_manager_ ? layer_manager_->getLayerSize() : UtilClass::getInitialLayerSize();
    backgroundImage_ = UtilClass::imageWithColor(color, Rect{{0, 0}, size});
}

Color Drawing::pageIndextoPaperColor(std::uint64_t index) {
    switch (index) {
        case 1: return Color::white(2.0 / 3.0, 1.0);
        case 2: return Color::white(0.5, 1.0);
        case 3: return Color::white(1.0 / 3.0, 1.0);
        case 4: return Color::white(0.0, 1.0);
        case 5: return Color(1.0, 224.0 / 255.0, 189.0 / 255.0, 1.0);
        default: return Color::white(1.0, 1.0);
    }
}

Color Drawing::currentPaperColor() {
    return pageIndextoPaperColor(QuorvixStateManager::globalState().activeEmptyPage());
}

// ---------------------------------------------------------------------- tools and the stack

ToolRef Drawing::active_tool() {
    // The back pointer is renewed on each request, which covers tools placed by setActiveTool or a
    // slot setter; reading the field directly skips this.
    if (active_tool_) active_tool_->setDrawing(this);
    return active_tool_;
}

bool Drawing::toolIsKind(const base_pencil* tool, ToolKind kind) {
    return DrawingToolFactory::shared().isKind(tool, kind);
}

// Answers the given tool even when the push is refused, so a caller who needs the outcome must
// look at peekTool().
ToolRef Drawing::pushTool(ToolRef tool) {
    if (!tool) return tool;
    const ToolRef& a = active_tool_;
    if (!a) {
        toolStack_.push_back(tool);
        active_tool_ = tool;
        return tool;
    }
    // The name a refers to the active_tool_ member and changes with it, so the kinds are worked
    // out before anything is assigned.
    const bool aIsPencilEraser = toolIsKind(a.get(), ToolKind::PencilEraser);
    const bool aIsPressureEraser = toolIsKind(a.get(), ToolKind::PressureEraser);
    const bool tIsPencilEraser = toolIsKind(tool.get(), ToolKind::PencilEraser);
    const bool tIsPressureEraser = toolIsKind(tool.get(), ToolKind::PressureEraser);
    if (aIsPencilEraser && tIsPressureEraser) {
        // A pressure eraser replaces whichever eraser is on top; the stack does not grow.
        swapActiveTool(tool);
        return tool;
    }
    // The reverse case is refused: an active pressure eraser stays and the stack is unchanged.
    if (aIsPressureEraser && tIsPencilEraser) return tool;
    if (!a->isEraser() && !tool->isEraser()) return tool;  // never a pencil on a pencil
    // At least one of the two is an eraser here. With the hard pencil active, pushing an eraser
    // gives [pencil, eraser], and popTool then makes the pencil active again.
    toolStack_.push_back(tool);
    active_tool_ = tool;
    return tool;
}

ToolRef Drawing::popTool() {
    if (toolStack_.empty()) return nullptr;
    ToolRef removed = toolStack_.back();
    toolStack_.pop_back();
    // The active tool follows the new top; popping the last entry leaves no active tool.
    active_tool_ = toolStack_.empty() ? nullptr : toolStack_.back();
    return removed;
}

ToolRef Drawing::peekTool() {
    return toolStack_.empty() ? nullptr : toolStack_.back();
}

void Drawing::swapActiveTool(ToolRef tool) {
    // On an empty stack this amounts to a plain push, so the stack holds at least one entry
    // afterwards.
    if (!toolStack_.empty()) toolStack_.pop_back();
    toolStack_.push_back(tool);
    // The move must come after push_back has copied the pointer, or the stack would receive a null
    // entry.
    active_tool_ = std::move(tool);
}

bool Drawing::setLegacyPencil(bool legacy) {
    const ToolKind oldKind = legacy ? ToolKind::HardPencil : ToolKind::LegacyHardPencil;
    const ToolKind newKind = legacy ? ToolKind::LegacyHardPencil : ToolKind::HardPencil;
    // Asking for the kind that the slot already holds ends here with false and changes nothing.
    if (!toolIsKind(hardpencil_.get(), oldKind)) return false;

    ToolMakeOptions options;
    options.pointillize = UtilClass::getDefaultBool(kPointillismShader);
    ToolRef fresh = DrawingToolFactory::shared().make(newKind, *this, options);
    if (!fresh) {
        logLine("%s: no tool of the new kind can be made; the hard pencil stays", __func__);
        return false;
    }
    // This reference keeps the old pencil alive after the slot is overwritten, for the comparisons
    // below. Whether it was active and its radius are also read before the exchange.
    ToolRef old = hardpencil_;
    const bool wasActive = active_tool_ == old;
    const double oldRadius = old->getRadius();
    hardpencil_ = fresh;
    fresh->setDrawColor(drawColor_);

    // Stack entries below the top that still hold the old pencil get the new one as well, so a
    // later pop never brings back a pencil that no slot holds.
    for (ToolRef& entry : toolStack_) {
        if (entry == old) entry = fresh;
    }
    if (wasActive) {
        active_tool_ = fresh;
        // setActiveTool can set an active tool without touching the stack, so the stack may be
        // empty here; the push puts the new pencil on top.
        if (toolStack_.empty()) toolStack_.push_back(fresh);
        fresh->setRadius(oldRadius);
        return true;
    }
    // False here still means that the slot was exchanged. With [old, eraser] the stack becomes
    // [fresh, eraser], the eraser stays active, and the old radius is not carried over.
    return false;
}

void Drawing::setDrawColor(const Color& color) {
    drawColor_ = Color(color.red(), color.green(), color.blue(), color.alpha());
    // Other slots are left alone; pencil_ follows only while it shares its object with one of
    // these three.
    for (const ToolRef& t : {hardpencil_, sketchpencil_, applepencil_}) {
        if (t) t->setDrawColor(drawColor_);
    }
}

}  // namespace qvx
