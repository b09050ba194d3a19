// The scratch window that ties the view-space scratch bitmaps to the layer, the compositing of
// a tool's render rule into scratch 1 and layer 0, the rebuilding of scratch 1, and the
// flattened images taken from the drawing.

#include "engine/model/Drawing.h"

#include "engine/model/Stroke.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/RenderStructure.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NamedException.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace qvx {

namespace {

// Moves pixels between the active tool's stroke bitmaps, the view-space scratch bitmaps and layer
// 0. For each channel of a rule, updateDisplayContext has copyDataWithRule build a finished
// channel bitmap, then draws that bitmap into the scratch and into the layer. Layer 0 is the
// lasting picture and scratch 1 a view of it, which buildPrimaryScratchContext can cut again from
// the layer. scratchRectWindow_ and outputFrameSize_ are shared state: the ratio of their heights
// is the scale from view points to scratch pixels. The active tool supplies the blend mode, tint
// and draw scale.
constexpr int kBlendCopy = static_cast<int>(BlendMode::Copy);

Rect scaled(Rect r, double s) {
    return makeRect(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

Rect boundsOf(const BitmapContext& b) { return makeRect(0, 0, b.width(), b.height()); }

std::string describe(Rect r) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
}

std::string describe(Size s) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{%g, %g}", s.width, s.height);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------- the active tool's say

int Drawing::activeBlendMode() {
    return active_tool_ ? static_cast<int>(active_tool_->blendMode()) : static_cast<int>(BlendMode::Normal);
}

// The result holds a colour in either case: the tool's own, or black when there is no tool or the
// tool has none.
std::optional<Color> Drawing::activeToolColor() {
    if (active_tool_ && active_tool_->drawColor()) return *active_tool_->drawColor();
    return Color::black();
}

// This scale leads from view points to the pixels of the tool's channel bitmap; 1.0 leaves the
// rects as they are.
double Drawing::activeDrawScale(int channel) {
    return active_tool_ ? active_tool_->drawScale(channel) : 1.0;
}

void Drawing::clearActiveToolStrokeBitmaps() {
    if (!active_tool_) return;
    for (int i = 0; i < kStrokeBitmapCount; ++i) {
        if (BitmapContext* b = active_tool_->strokecontext(i)) b->clearAll();
    }
}

// A maker that has been set replaces BitmapContext::create entirely, so a null from it counts as a
// failed allocation in copyDataWithRule.
std::unique_ptr<BitmapContext> Drawing::makeWorkBitmap(double w, double h) const {
    return workBitmapMaker_ ? workBitmapMaker_(w, h) : BitmapContext::create(w, h);
}

// ---------------------------------------------------------------------- compositing

void Drawing::updateDisplayContext(RenderStructure* rule, const AffineTransform& zoomTransform,
                                   BitmapContext* layerContext, BitmapContext* scratchContext) {
    if (!rule || !layerContext || !scratchContext) return;
    // A locked drawing takes no marks: the tool's marks are consumed so that they do not pile
    // up in its stroke bitmaps, but neither the screen nor the layer changes.
    const bool refuse = locked();

    // The flips below change both bitmaps' transforms, so the states are saved once around the
    // whole loop. The loop leaves a channel only with continue, which keeps the restores at the
    // end reachable.
    layerContext->saveGState();
    scratchContext->saveGState();
    UtilClass::flipContext(layerContext);
    UtilClass::flipContext(scratchContext);
    // Channels run from D down to A, so A is composited last, over the others.
    for (int i = kBitmapD; i >= kBitmapA; --i) {
        if (!rule->RenderContext(i)) continue;
        // Every channel is guarded, not only A: an empty rect makes no channel bitmap.
        const Rect u = rule->UpdateRect(i);
        if (u.isNull() || rectIsEmpty(u)) continue;
        RenderRuleTag tag;
        tag.Blur = rule->Blur(i);
        tag.Pointilize = rule->Pointilize(i);
        tag.Alpha = rule->Alpha(i);
        tag.ColorContext = rule->ColorContext(i);
        tag.doubleRender = rule->doubleRender(i);
        tag.ContextScale = rule->ContextScale(i);
        tag.UpdateRect = u;
        ChannelResult channel = copyDataWithRule(tag, rule->context(i), activeDrawScale(i));
        if (!channel.success || !channel.context) {
            logLine("%s: channel %c of the rule could not be composited; its marks stay in the tool",
                    __func__, char('A' + i));
            continue;
        }
        rule->setUpdateRect(i, channel.rect);
        // copyDataWithRule has already cleared the marks from the tool's bitmap, so skipping the
        // two copies is all that a locked drawing needs here.
        if (refuse) continue;
        // The scratch copy comes first because it returns the rect in scratch pixels, from which
        // copyIntoPrimary works out the place on the layer.
        const Rect v = copyIntoScratch(channel.rect, *channel.context, nullptr, scratchContext);
        copyIntoPrimary(channel.rect, *channel.context, zoomTransform, v, layerContext);
    }
    scratchContext->restoreGState();
    layerContext->restoreGState();
}

// Returns the tool's marks inside the update rect as a new bitmap of the rect's size in points.
// Without an effect this is one copy; with blur or pointillize the marks go into work bitmap p,
// through the effect into q, and from there into the channel. The marks are erased from the tool's
// bitmap only after the channel is complete, so each failure return leaves them for a later call.
ChannelResult Drawing::copyDataWithRule(const RenderRuleTag& tag, BitmapContext* context, double renderScale) {
    ChannelResult result;
    if (!context) return result;
    const Rect u = tag.UpdateRect;
    if (u.isNull()) return result;
    const double s = renderScale;
    // The source rect is in the tool bitmap's pixels. With u = {10, 20, 30, 40} and a scale of 2,
    // uPrime is {20, 40, 60, 80}, while out stays {0, 0, 30, 40}.
    const Rect uPrime = scaled(u, s);
    const Rect out = makeRect(0, 0, u.size.width, u.size.height);

    // Each early return from here on has to restore this state, or the tool's bitmap keeps one
    // saved state too many.
    context->saveGState();
    std::unique_ptr<BitmapContext> channel;
    if (tag.Blur == 0 && !tag.Pointilize) {
        channel = BitmapContext::create(u.size.width, u.size.height);
        if (!channel) {
            context->restoreGState();
            return result;
        }
        UtilClass::flipContext(channel.get());
        copyContextData(context, channel.get(), uPrime, out, tag.ColorContext, tag.Alpha);
    } else {
        // For pointillize k * s is 3, so the work bitmap has three times the rect's size in points
        // whatever the draw scale. A rect 20 wide at s = 2 gives k = 1.5 and w = 60; with blur
        // alone k is 1 and w = 40.
        const double k = tag.Pointilize ? 3.0 / s : 1.0;
        // The lower bound of 1 keeps a sliver of a rect from asking for a bitmap without pixels:
        // 0.2 points at s = 2 would give 0.4.
        const double w = std::max(u.size.width * k * s, 1.0);
        const double h = std::max(u.size.height * k * s, 1.0);
        std::unique_ptr<BitmapContext> p = makeWorkBitmap(w, h);
        std::unique_ptr<BitmapContext> q = makeWorkBitmap(w, h);
        if (!p || !q) {
            // Freeing the undo snapshots may make room; one more try, then the channel waits.
            didRecieveMemoryWarning();
            // Only the bitmap that is missing is asked for again; the one that succeeded is kept.
            if (!p) p = makeWorkBitmap(w, h);
            if (!q) q = makeWorkBitmap(w, h);
        }
        if (!p || !q) {
            context->restoreGState();
            return result;
        }
        const Rect workRect = makeRect(0, 0, uPrime.size.width * k, uPrime.size.height * k);
        // The raw marks are copied with Copy and without a tint, because tint and alpha are
        // applied once, in the copy out of q. A failed copy gets one more try after memory has
        // been freed.
        if (!UtilClass::copyContextData(context, p.get(), uPrime, workRect, nullptr, kBlendCopy, 1.0)) {
            didRecieveMemoryWarning();
            if (!UtilClass::copyContextData(context, p.get(), uPrime, workRect, nullptr, kBlendCopy, 1.0)) {
                context->restoreGState();
                return result;
            }
        }
        // The combined case must be tested before plain pointillize, whose condition also holds
        // for it; in the other order the blur would be lost.
        if (tag.Pointilize && tag.Blur > 0) {
            UtilClass::pointillizeWithBlur(*p, *q, kPointillizePointSize, static_cast<double>(tag.Blur),
                                           Point{u.origin.x, u.origin.y});
        } else if (tag.Pointilize) {
            UtilClass::pointillize(*p, *q, kPointillizePointSize);
        } else {
            UtilClass::CIBlur(*p, *q, static_cast<double>(tag.Blur));
        }
        channel = BitmapContext::create(u.size.width, u.size.height);
        if (!channel) {
            context->restoreGState();
            return result;
        }
        UtilClass::flipContext(channel.get());
        // This copy also scales q down to the rect's size in points, for instance from 60 pixels
        // to 20 for a pointillized rect.
        copyContextData(q.get(), channel.get(), makeRect(0, 0, w, h), out, tag.ColorContext, tag.Alpha);
        // Lays the untreated marks over the effect a second time; zero turns this off. The smaller
        // value wins: with Alpha 0.5, a doubleRender of 0.8 draws at 0.5 and one of 0.3 draws at
        // 0.3.
        if (tag.doubleRender > 0) {
            copyContextData(context, channel.get(), uPrime, out, tag.ColorContext,
                            std::min(tag.Alpha, tag.doubleRender));
        }
    }
    // The tool's marks in the rect have been taken: clear them so that the same rule
    // composited again draws nothing.
    UtilClass::flipContext(context);
    context->clearRect(uPrime);
    context->restoreGState();

    result.context = std::move(channel);
    // The rect stays in view points; copyIntoScratch and copyIntoPrimary apply their own scale.
    result.rect = u;
    result.success = true;
    return result;
}

// Draws the channel at its place in the scratch window and returns the scaled rect without the
// window's origin, the form copyIntoPrimary takes. The rect is returned even when there is no
// scratch to draw into. With window {0, 100, 1000, 1500} and an output height of 750, f is 2: r =
// {10, 20, 30, 40} is drawn at {20, 140, 60, 80} and {20, 40, 60, 80} is returned.
Rect Drawing::copyIntoScratch(Rect r, const BitmapContext& channel, const Color* color, BitmapContext* scratch) {
    (void)color;
    const double f = getScaleFactor(outputFrameSize_);
    const Rect window = scratchRectWindow_;
    const Rect dest = makeRect(r.origin.x * f + window.origin.x, r.origin.y * f + window.origin.y,
                               r.size.width * f, r.size.height * f);
    if (scratch) UtilClass::copyContextData(&channel, scratch, boundsOf(channel), dest, nullptr, activeBlendMode(), 1.0);
    return scaled(r, f);
}

// While drawingOver_ is set the layer is left alone; collapseOverContext later copies scratch 2
// onto it and resets the flag.
void Drawing::copyIntoPrimary(Rect r, const BitmapContext& channel, const AffineTransform& t, Rect scratchRect,
                              BitmapContext* canvasContext) {
    if (drawingOver_ || !canvasContext || !layer_manager_) return;
    const double f = getScaleFactor(outputFrameSize_);
    AffineTransform tPrime = t;
    // Only the offsets carry a unit, view points, so only they are scaled to scratch pixels: at f
    // = 2 a tx of 15 becomes 30. The zoom and rotation part stays as it is.
    tPrime.tx *= f;
    tPrime.ty *= f;
    // The inverse is needed because the zoom transform leads from the layer to the view, and this
    // step goes the other way.
    const Rect layerRect = layer_manager_->ScratchRectToLayerRect(scratchRect, tPrime.inverted(),
                                                                  scratchRectWindow_.size, Point{0, 0});
    // The source rect uses r unscaled, since copyDataWithRule made the channel bitmap in that
    // size.
    UtilClass::copyContextData(&channel, canvasContext, makeRect(0, 0, r.size.width, r.size.height), layerRect,
                               nullptr, activeBlendMode(), 1.0);
}

// Differs from the UtilClass copy in taking the blend mode, and on request the tint, from the
// active tool. False means a null bitmap or a failed copy.
bool Drawing::copyContextData(const BitmapContext* source, BitmapContext* dest, Rect sourceRect, Rect destRect,
                              bool useColor, double alpha) {
    if (!source || !dest) return false;
    std::optional<Color> tint;
    if (useColor) tint = activeToolColor();
    return UtilClass::copyContextData(source, dest, sourceRect, destRect, tint ? &*tint : nullptr, activeBlendMode(),
                                      alpha);
}

// Compares heights only: a window 1500 pixels high over a frame 750 points high gives 2.
double Drawing::getScaleFactor(Size size) const {
    double h = size.height;
    // Until the canvas has drawn once there is no output frame: the canvas then fills the
    // portrait screen, which gives the same scale without dividing by zero.
    if (!(h > 0)) h = UtilClass::screenSizePotraitInPoints().height;
    // Written as a negated comparison so that NaN is caught along with zero and negative heights.
    if (!(h > 0)) return 1.0;
    return scratchRectWindow_.size.height / h;
}

// ---------------------------------------------------------------------- scratch window

Rect Drawing::calcScratchRectWindow(Size scratchSize, Size layerSize, const AffineTransform& t) {
    const double sw = scratchSize.width, sh = scratchSize.height;
    const double lw = layerSize.width, lh = layerSize.height;
    // Equal sizes need no fitting, and the transform is ignored in this case.
    if (scratchSize == layerSize) return makeRect(0, 0, sw, sh);
    double h = sh;
    double y = 0;
    // The height tests guard the two divisions; with a zero height the scratch counts as not
    // wider.
    const bool scratchWider = sh > 0 && lh > 0 && (sw / sh) > (lw / lh);
    if (!UtilClass::aspectMatch(scratchSize, layerSize) && !scratchWider && lw > 0) {
        // The layer is fitted to the scratch's width and centred vertically. A 600 x 1000 scratch
        // over a 1000 x 1000 layer gives h = 600 and y = 200.
        h = sw * lh / lw;
        y = std::fabs(sh - h) / 2.0;
    }
    Rect r = makeRect(0, y, sw, h);
    // Shifting by half the size before and after makes t act about the middle of the fitted area
    // instead of its corner. With the identity the example above stays {0, 200, 600, 600}.
    r = rectApplyAffineTransform(r, AffineTransform::makeTranslation(-sw / 2.0, -h / 2.0));
    r = rectApplyAffineTransform(r, t);
    r = rectApplyAffineTransform(r, AffineTransform::makeTranslation(sw / 2.0, h / 2.0));
    // A negative origin is moved to zero, the width is the scratch's full width whatever the zoom,
    // and the height is capped at the scratch's.
    return makeRect(std::max(r.origin.x, 0.0), std::max(r.origin.y, 0.0), sw, std::min(sh, r.size.height));
}

// ---------------------------------------------------------------------- rebuilding scratch 1

void Drawing::buildPrimaryScratchContext(const AffineTransform& t, BitmapContext* layerContext) {
    // A null layer is an error of the caller, so it throws, while a missing scratch or layer
    // manager just returns. The pixels are read from primarycontext(); the argument itself is only
    // tested.
    if (!layerContext) {
        throw NamedException("NULLContext", std::string(__func__) + " was passed a NULL layerContext reference");
    }
    if (!scratchcontext1_ || !layer_manager_) return;
    const Rect w = scratchRectWindow_;
    const Rect layerRect = layer_manager_->ScratchRectToLayerRect(w, t, w.size, w.origin);
    // Copy replaces what the window held, transparent pixels included, so no clear is needed
    // first.
    UtilClass::copyContextData(primarycontext(), scratchcontext1_.get(), layerRect, w, nullptr, kBlendCopy, 1.0);
}

void Drawing::rebuildScratchContext() {
    if (BitmapContext* layer0 = primarycontext()) buildPrimaryScratchContext(transform(), layer0);
}

void Drawing::buildScratchContextZoomedOut(const AffineTransform& t, BitmapContext* unused) {
    (void)unused;
    if (!scratchcontext1_ || !layer_manager_) return;
    const Size size{double(scratchcontext1_->width()), double(scratchcontext1_->height())};
    const Rect target = layer_manager_->ScratchRectToLayerRect(makeRect(0, 0, size.width, size.height), t.inverted(),
                                                               size, Point{0, 0});
    // Runs every frame while zoomed out: the diagnostics go to the debug sink only.
    debugLog("scratchsize %s", describe(size).c_str());
    debugLog("Scratchrect transformed %s", describe(target).c_str());
    debugLog("Canvas size %s", describe(layer_manager_->getLayerSize()).c_str());
    // Zoomed out, the layer covers only part of the scratch; without this clear the margin would
    // keep the previous frame.
    scratchcontext1_->clearAll();
    if (BitmapContext* layer0 = primarycontext()) {
        copyContextData(layer0, scratchcontext1_.get(), boundsOf(*layer0), target, false, 1.0);
    }
}

void Drawing::clearPrimaryAndScratchContext() {
    if (BitmapContext* layer0 = primarycontext()) {
        // layer_manager_ needs no test of its own here, because primarycontext() returns null
        // without one.
        UtilClass::clearContext(layer0, Rect{{0, 0}, layer_manager_->getLayerSize()});
    }
    clearScratchContextPrimary();
    clearScratchContextOverDraw();
}

void Drawing::clearScratchContextPrimary() {
    if (scratchcontext1_) UtilClass::clearContext(scratchcontext1_.get(), drawRect_);
}

void Drawing::clearScratchContextOverDraw() {
    if (scratchcontext2_) UtilClass::clearContext(scratchcontext2_.get(), drawRect_);
}

// Null covers a missing manager, an empty layer list and a layer without a bitmap, so callers need
// this one test.
BitmapContext* Drawing::primarycontext() const {
    if (!layer_manager_ || layer_manager_->layerCount() == 0) return nullptr;
    Layer* layer = layer_manager_->getLayer(0);
    return layer ? layer->context() : nullptr;
}

BitmapContext* Drawing::getBackgroundContext() const {
    if (!layer_manager_ || layer_manager_->layerCount() < 2) return nullptr;
    Layer* layer = layer_manager_->getLayer(1);
    return layer ? layer->context() : nullptr;
}

void Drawing::setImage(const ImageRef& image, double rotation) {
    (void)rotation;
    BitmapContext* layer0 = primarycontext();
    if (!image || !layer0) {
        logLine("%s: no image or no layer; nothing loaded", __func__);
        return;
    }
    // The image is placed at the origin in its own pixel size and is not fitted to the layer.
    const Rect r = makeRect(0, 0, image->width(), image->height());
    layer0->saveGState();
    layer0->clipToRect(r);
    // With Copy the image's transparent pixels replace the layer's too; the clip keeps that effect
    // inside the image's rect.
    layer0->setBlendMode(BlendMode::Copy);
    layer0->drawImage(r, *image);
    layer0->restoreGState();
    buildPrimaryScratchContext(AffineTransform::identity(), layer0);
}

// ---------------------------------------------------------------------- flattening

std::unique_ptr<BitmapContext> Drawing::getFlattenedImage(bool withBackground, const AffineTransform& t) {
    if (!layer_manager_) return nullptr;
    const Size points = UtilClass::screenSizePotraitInPoints();
    const Size pixels = UtilClass::screenSizePotraitInPixels();
    const double screenScale = points.width > 0 ? pixels.width / points.width : 1.0;
    AffineTransform scaledT = t;
    // The offsets come in points and are turned into pixels: a 750-pixel screen of 375 points
    // gives 2, so a tx of 10 becomes 20.
    scaledT.tx *= screenScale;
    scaledT.ty *= screenScale;
    return layer_manager_->getFlattenedImage3(withBackground ? backgroundImage_ : ImageRef{}, scaledT);
}

ImageRef Drawing::getImage(bool withBackground, bool doInvert) {
    (void)doInvert;
    // The identity makes the image independent of the zoom and pan on screen.
    std::unique_ptr<BitmapContext> flat = getFlattenedImage(withBackground, AffineTransform::identity());
    if (!flat) {
        logLine("ERROR: drawing.getimage could not get a flattened image!!!!!!!!");
        return nullptr;
    }
    return flat->makeImage();
}

Rect Drawing::getScreenBounds() { return UtilClass::screenBounds(); }

Size Drawing::getDesiredScreenResolution() { return UtilClass::screenBounds().size; }

// ---------------------------------------------------------------------- over- and under-drawing

void Drawing::collapseOverContextOntoCanvas(const AffineTransform& t, double scale) {
    BitmapContext* layer0 = primarycontext();
    if (!layer0 || !scratchcontext2_ || !layer_manager_) return;
    const Size scratchSize{double(scratchcontext2_->width()), double(scratchcontext2_->height())};
    // The inverse view transform takes the scratch's whole area back to the layer, so marks made
    // while zoomed land where they were seen.
    const Rect dest = UtilClass::TransformRectSpace(boundsOf(*scratchcontext2_), t.inverted(), scratchSize,
                                                    layer_manager_->getLayerSize(), scale);
    UtilClass::copyContextData(scratchcontext2_.get(), layer0, boundsOf(*scratchcontext2_), dest, nullptr,
                               activeBlendMode(), 1.0);
}

// The order matters: scratch 2 is copied onto the layer before it is cleared, and scratch 1 is
// rebuilt only after the layer holds the new marks.
void Drawing::collapseOverContext(const AffineTransform& t, double scale) {
    logLine("%s {%g, %g, %g, %g, %g, %g}", __func__, t.a, t.b, t.c, t.d, t.tx, t.ty);
    BitmapContext* layer0 = primarycontext();
    if (layer0) layer0->saveGState();
    collapseOverContextOntoCanvas(t, scale);
    if (layer0) layer0->restoreGState();
    clearScratchContextOverDraw();
    if (layer0) buildPrimaryScratchContext(AffineTransform::identity(), layer0);
    drawingOver_ = false;
}

void Drawing::collapseUnderContext(const AffineTransform& t, double scale) {
    BitmapContext* layer0 = primarycontext();
    if (!layer0 || !scratchcontext1_ || !layer_manager_) return;
    // The layer is emptied below, so its copy must exist first. Without one the method stops with
    // the layer, the scratch and drawingUnder_ unchanged.
    std::unique_ptr<BitmapContext> copy = layer0->copy();
    if (!copy) {
        logLine("%s: no memory for the copy of the layer; nothing collapsed", __func__);
        return;
    }
    layer0->clearAll();
    const Size scratchSize{double(scratchcontext1_->width()), double(scratchcontext1_->height())};
    const Rect dest = UtilClass::TransformRectSpace(boundsOf(*scratchcontext1_), t.inverted(), scratchSize,
                                                    layer_manager_->getLayerSize(), scale);
    // The scratch goes onto the empty layer first and the old picture over it, which puts the new
    // marks underneath.
    UtilClass::copyContextData(scratchcontext1_.get(), layer0, boundsOf(*scratchcontext1_), dest, nullptr,
                               static_cast<int>(BlendMode::Normal), 1.0);
    UtilClass::copyContextData(copy.get(), layer0, boundsOf(*copy), boundsOf(*layer0), nullptr,
                               static_cast<int>(BlendMode::Normal), 1.0);
    clearScratchContextPrimary();
    buildPrimaryScratchContext(AffineTransform::identity(), layer0);
    drawingUnder_ = false;
}

void Drawing::setScratchSize(Size size, BitmapContext* context) {
    (void)context;
    // A bitmap that already has the size is kept with its contents. The wanted size is cut to
    // whole pixels for this test, so 100.7 matches a width of 100.
    if (scratchcontext1_ && scratchcontext1_->width() == int(size.width) && scratchcontext1_->height() == int(size.height)) {
        return;
    }
    // The new bitmap is made before the old one is given up, so the throw below leaves the
    // existing scratch in place.
    std::unique_ptr<BitmapContext> fresh = BitmapContext::create(size.width, size.height);
    if (!fresh) {
        throw NamedException("CouldNotCreateContext", std::string(__func__) +
                                                          " failed. Could not allocate scratch context with size: " +
                                                          describe(size));
    }
    scratchcontext1_ = std::move(fresh);
    if (BitmapContext* layer0 = primarycontext()) buildPrimaryScratchContext(AffineTransform::identity(), layer0);
}

std::unique_ptr<BitmapContext> Drawing::buildContextFromLayers(Rect r, const AffineTransform& t) {
    (void)r;
    return getFlattenedImage(false, t);
}

Layer* Drawing::addLayer(const Color& color, double alpha) {
    if (!layer_manager_) return nullptr;
    // Each layer added here gets a point index of its own, and the back pointer set below is
    // borrowed, not owned.
    Layer* layer = layer_manager_->addLayer(color, alpha, drawRect_, std::make_shared<SpatialHash>());
    if (layer) layer->drawing = this;
    return layer;
}

void Drawing::debugRect(Rect r, BitmapContext* context) {
    if (!context) return;
    context->saveGState();
    context->setStrokeColor(0, 0, 1, 1);
    context->strokeRect(rectInset(r, 4, 4));
    context->restoreGState();
}

}  // namespace qvx
