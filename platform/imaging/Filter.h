#pragma once
// Image filters as long-lived objects with named inputs, made once and kept by their users:
// inputs set on a filter stay set for every later use until changed, and one filter's output
// can be the next one's input (blur, then pointillize).
//
//   auto blur = Filter::named("CIDiscBlur");
//   blur->setValue(4.0, kInputRadiusKey);
//   blur->setInputImage(image);
//   ImageRef out = context.render(*blur);   // FilterContext.h
//
// Output extent: every filter's output covers exactly its input's extent, pixel for pixel
// (same width, height and scale). Outside the input counts as transparent, and what a blur
// would spread beyond the input's edge is cut off, so callers copy the output back over the
// input's rect without any offset.
//
// Wrong use is refused, never fatal: an unknown filter name answers null, an unknown input key,
// a value of the wrong kind or a value that is not finite is logged and leaves the filter as it
// was, and a value outside an input's range is clamped into it (logged). Filters are not
// thread-safe: one thread uses a filter (and its chained input) at a time.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/imaging/FilterScratch.h"
#include "platform/imaging/PixelRows.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

inline constexpr const char* kInputRadiusKey = "inputRadius";
inline constexpr const char* kInputCenterKey = "inputCenter";
inline constexpr const char* kInputAngleKey = "inputAngle";
inline constexpr const char* kInputWidthKey = "inputWidth";
inline constexpr const char* kInputSharpnessKey = "inputSharpness";

class Filter {
public:
    // A new filter with its default inputs: "CIPointillize", "CIDiscBlur", "CIGaussianBlur" or
    // "CIDotScreen". Null (logged) for any other name.
    static std::unique_ptr<Filter> named(const std::string& name);

    virtual ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    const std::string& name() const { return name_; }

    void setInputImage(ImageRef image);
    const ImageRef& inputImage() const { return input_; }

    // False (logged, nothing changed) for an unknown key, a key of the other kind or a value
    // that is not finite.
    bool setValue(double value, const std::string& key);
    bool setValue(Point value, const std::string& key);
    std::optional<double> numberValue(const std::string& key) const;
    std::optional<Point> pointValue(const std::string& key) const;
    std::vector<std::string> inputKeys() const;

    // The filtered input over the input's extent; null when no input image is set. Computed
    // when first asked after a change, then answered again until an input changes.
    ImageRef outputImage();
    // The same with working memory the caller keeps (FilterContext).
    ImageRef outputImage(FilterScratch& scratch);
    // The output's extent in pixels: (0, 0, input width, input height); null without an input.
    Rect outputExtent() const;
    // Filters `in` with the current inputs (the input image and the cached output are neither
    // used nor changed) straight into `out`: same size, not overlapping. Saves making an image
    // when the pixels are already in memory and the result has a place to go.
    void applyTo(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const { apply(in, out, scratch); }

protected:
    explicit Filter(std::string name);

    // Inputs are declared by the subclass's constructor; the index answered reads them back.
    int addNumberInput(std::string key, double initial, double minimum, double maximum);
    int addPointInput(std::string key, Point initial, double limit);
    double number(int index) const { return inputs_[std::size_t(index)].number; }
    Point point(int index) const { return inputs_[std::size_t(index)].point; }

    // Writes the filtered `in` into `out` (same size, not overlapping).
    virtual void apply(PixelRows in, MutablePixelRows out, FilterScratch& scratch) const = 0;

private:
    struct Input {
        std::string key;
        bool isPoint = false;
        double number = 0;
        Point point;
        double minimum = 0;  // numbers: the range; points: each coordinate within +-maximum
        double maximum = 0;
    };
    Input* findInput(const std::string& key);
    const Input* findInput(const std::string& key) const;

    std::string name_;
    std::vector<Input> inputs_;
    ImageRef input_;
    ImageRef cachedOutput_;
    std::unique_ptr<FilterScratch> ownScratch_;
};

}  // namespace qvx
