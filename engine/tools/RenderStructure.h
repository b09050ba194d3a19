#pragma once
// A render rule: how the marks of one batch of stroke points get from a tool's four stroke
// bitmaps (A, B, C, D) onto the screen and into the layer, and which view-space rects changed.
//
// A tool fills one rule per batch, the tool base queues a copy, the canvas takes one rule per
// display frame, the drawing composites it (writing back the rects it really touched) and the
// canvas then marks the total rect for display. Rules are plain values made, copied and used on
// the main thread; whoever holds the std::unique_ptr owns the rule.
//
// The bitmap handles are borrowed from the tool that made the rule: a rule is used within the
// frame that fetched it, and the tool keeps its bitmaps alive while it still queues rules that
// refer to them.
//
// Every per-bitmap field has a named accessor (AlphaB(), setAlphaB()) and an indexed one
// (Alpha(kBitmapB), setAlpha(kBitmapB, ...)) for code that loops over the four bitmaps.

#include "platform/foundation/Geometry.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qvx {

class BitmapContext;
class View;

// Index of a stroke bitmap in the indexed accessors.
enum StrokeBitmap : int { kBitmapA = 0, kBitmapB = 1, kBitmapC = 2, kBitmapD = 3 };
inline constexpr int kStrokeBitmapCount = 4;

// Named accessors A..D over one array member; Getter/Setter are the name stems.
#define QVX_RULE_ABCD(Type, Getter, Setter, member)                      \
    Type Getter##A() const { return member[kBitmapA]; }                  \
    Type Getter##B() const { return member[kBitmapB]; }                  \
    Type Getter##C() const { return member[kBitmapC]; }                  \
    Type Getter##D() const { return member[kBitmapD]; }                  \
    void Setter##A(Type value) { member[kBitmapA] = value; }             \
    void Setter##B(Type value) { member[kBitmapB] = value; }             \
    void Setter##C(Type value) { member[kBitmapC] = value; }             \
    void Setter##D(Type value) { member[kBitmapD] = value; }             \
    Type Getter(int bitmap) const { return member[bitmap & 3]; }         \
    void Setter(int bitmap, Type value) { member[bitmap & 3] = value; }

// Rects and bitmap handles.
class RenderStructureBase {
public:
    // Every rect null, no bitmaps, no views.
    RenderStructureBase();
    virtual ~RenderStructureBase() = default;
    RenderStructureBase(const RenderStructureBase&) = default;
    RenderStructureBase& operator=(const RenderStructureBase&) = default;

    // View-space rects (points) that this batch changed in each stroke bitmap; null when the
    // bitmap was not touched.
    QVX_RULE_ABCD(Rect, UpdateRect, setUpdateRect, updateRect_)
    // The tool's stroke bitmaps (borrowed, never released through the rule).
    QVX_RULE_ABCD(BitmapContext*, context, setContext, context_)

    // Views carried along; nothing sets them.
    View* viewA() const { return viewA_; }
    View* viewB() const { return viewB_; }
    void setViewA(View* view) { viewA_ = view; }
    void setViewB(View* view) { viewB_ = view; }

protected:
    std::array<Rect, kStrokeBitmapCount> updateRect_;
    std::array<BitmapContext*, kStrokeBitmapCount> context_{};
    View* viewA_ = nullptr;  // not owned
    View* viewB_ = nullptr;  // not owned
};

// Per-bitmap compositing settings and the eraser's direct rect.
class RenderStructure : public RenderStructureBase {
public:
    // The defaults: rects null, no bitmaps, nothing composited, ColorContextA on, all numbers 0.
    RenderStructure();

    // A new rule equal to `source` in every field except the five rects, which start null
    // (the caller unions the source's rects in).
    static std::unique_ptr<RenderStructure> initWithRenderStruct(const RenderStructure& source);

    QVX_RULE_ABCD(bool, RenderContext, setRenderContext, renderContext_)
    QVX_RULE_ABCD(bool, Pointilize, setPointilize, pointilize_)
    QVX_RULE_ABCD(bool, ColorContext, setColorContext, colorContext_)
    // Blur radius in pixels; 0 is no blur.
    QVX_RULE_ABCD(std::uint64_t, Blur, setBlur, blur_)
    // Opacity, 0 to 1.
    QVX_RULE_ABCD(double, Alpha, setAlpha, alpha_)
    // Second-pass strength (the hard pencil's B only; 0 otherwise).
    QVX_RULE_ABCD(double, doubleRender, setDoubleRender, doubleRender_)
    // Carried for the drawing; no tool sets it.
    QVX_RULE_ABCD(double, ContextScale, setContextScale, contextScale_)

    // The batch's first point was a predicted touch.
    bool Predicted() const { return predicted_; }
    void setPredicted(bool value) { predicted_ = value; }
    // Opacity a pencil records for the layer copy.
    double PrimaryAlpha() const { return primaryAlpha_; }
    void setPrimaryAlpha(double value) { primaryAlpha_ = value; }
    // View-space rect that the eraser or the smudge tool changed directly in the drawing's
    // scratch and layer bitmaps; null otherwise.
    Rect UpdateRectEraser() const { return updateRectEraser_; }
    void setUpdateRectEraser(Rect r) { updateRectEraser_ = r; }

    // The union of UpdateRectEraser with the union of UpdateRectA..D; null only when all five
    // are null.
    Rect TotalUpdateRec() const;

    // The rect made whole and kept on the portrait screen: null stays null; the smallest
    // whole-number rect holding it; origin raised to at least 0; width and height cut at the
    // screen's right and bottom edges (from the raised origin) but never below 1. The width is
    // deliberately not reduced by the amount the origin moved. `Fudge` has no effect.
    static Rect NormalizeRect(Rect r, double Fudge);
    // The same against an explicit screen size in points.
    static Rect NormalizeRect(Rect r, double Fudge, Size screenPoints);
    // NormalizeRect applied in place to UpdateRectA..D and UpdateRectEraser.
    void NormalizeUpdateRects(double fudge);

private:
    std::array<bool, kStrokeBitmapCount> renderContext_{};
    std::array<bool, kStrokeBitmapCount> pointilize_{};
    std::array<bool, kStrokeBitmapCount> colorContext_{true, false, false, false};
    std::array<std::uint64_t, kStrokeBitmapCount> blur_{};
    std::array<double, kStrokeBitmapCount> alpha_{};
    std::array<double, kStrokeBitmapCount> doubleRender_{};
    std::array<double, kStrokeBitmapCount> contextScale_{};
    bool predicted_ = false;
    double primaryAlpha_ = 0;
    Rect updateRectEraser_ = Rect::null();
};

#undef QVX_RULE_ABCD

}  // namespace qvx
