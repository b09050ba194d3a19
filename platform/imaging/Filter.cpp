/*
 * Keeps a filter's inputs as a list of keyed entries, checks and clamps the values callers set,
 * and runs the subclass's apply() when output is asked for. The result is cached: a different
 * image or a changed stored value drops it, and the next outputImage() computes it afresh.
 * Subclass constructors fill the list, and the indices they get back stay valid because entries
 * are only ever appended.
 */
#include "platform/imaging/Filter.h"

#include "platform/foundation/Log.h"
#include "platform/imaging/DiscBlurFilter.h"
#include "platform/imaging/DotScreenFilter.h"
#include "platform/imaging/GaussianBlurFilter.h"
#include "platform/imaging/PointillizeFilter.h"

#include <algorithm>
#include <cmath>

namespace qvx {

std::unique_ptr<Filter> Filter::named(const std::string& name) {
    if (name == PointillizeFilter::kName) return std::make_unique<PointillizeFilter>();
    if (name == DiscBlurFilter::kName) return std::make_unique<DiscBlurFilter>();
    if (name == GaussianBlurFilter::kName) return std::make_unique<GaussianBlurFilter>();
    if (name == DotScreenFilter::kName) return std::make_unique<DotScreenFilter>();
    logLine("no image filter named \"%s\"", name.c_str());
    return nullptr;
}

Filter::Filter(std::string name) : name_(std::move(name)) {}

Filter::~Filter() = default;

int Filter::addNumberInput(std::string key, double initial, double minimum, double maximum) {
    Input in;
    in.key = std::move(key);
    in.number = initial;
    in.minimum = minimum;
    in.maximum = maximum;
    inputs_.push_back(std::move(in));
    return int(inputs_.size()) - 1;
}

int Filter::addPointInput(std::string key, Point initial, double limit) {
    Input in;
    in.key = std::move(key);
    in.isPoint = true;
    in.point = initial;
    // One limit serves both coordinates, so the allowed area is a square around (0, 0), wherever
    // the initial point lies.
    in.minimum = -limit;
    in.maximum = limit;
    inputs_.push_back(std::move(in));
    return int(inputs_.size()) - 1;
}

Filter::Input* Filter::findInput(const std::string& key) {
    for (Input& in : inputs_) {
        if (in.key == key) return &in;
    }
    return nullptr;
}

const Filter::Input* Filter::findInput(const std::string& key) const {
    return const_cast<Filter*>(this)->findInput(key);
}

void Filter::setInputImage(ImageRef image) {
    // The comparison has to come before the move below, which takes the value out of `image`.
    // Setting the same image again keeps the cached output.
    if (image != input_) cachedOutput_.reset();
    input_ = std::move(image);
}

bool Filter::setValue(double value, const std::string& key) {
    Input* in = findInput(key);
    if (in == nullptr || in->isPoint) {
        logLine("%s: no number input \"%s\"; ignored", name_.c_str(), key.c_str());
        return false;
    }
    // Checked before clamping because std::clamp lets a NaN through: both of its comparisons are
    // false. An infinity is refused too, not pulled to the nearest bound.
    if (!std::isfinite(value)) {
        logLine("%s: %s must be finite; kept %g", name_.c_str(), key.c_str(), in->number);
        return false;
    }
    const double clamped = std::clamp(value, in->minimum, in->maximum);
    if (clamped != value) {
        logLine("%s: %s %g is outside [%g, %g]; using %g", name_.c_str(), key.c_str(), value,
                in->minimum, in->maximum, clamped);
    }
    // Compares what would be stored, not what was asked for: with a range of 0 to 100 and 100
    // already stored, setting 150 is logged but keeps the cached output.
    if (clamped != in->number) {
        in->number = clamped;
        cachedOutput_.reset();
    }
    return true;
}

bool Filter::setValue(Point value, const std::string& key) {
    Input* in = findInput(key);
    if (in == nullptr || !in->isPoint) {
        logLine("%s: no point input \"%s\"; ignored", name_.c_str(), key.c_str());
        return false;
    }
    // Both coordinates are tested before either is stored, so a refused point never leaves half of
    // itself behind.
    if (!std::isfinite(value.x) || !std::isfinite(value.y)) {
        logLine("%s: %s must be finite; kept (%g, %g)", name_.c_str(), key.c_str(), in->point.x,
                in->point.y);
        return false;
    }
    const Point clamped{std::clamp(value.x, in->minimum, in->maximum),
                        std::clamp(value.y, in->minimum, in->maximum)};
    if (clamped != value) {
        logLine("%s: %s (%g, %g) is outside +-%g; using (%g, %g)", name_.c_str(), key.c_str(),
                value.x, value.y, in->maximum, clamped.x, clamped.y);
    }
    if (clamped != in->point) {
        in->point = clamped;
        cachedOutput_.reset();
    }
    return true;
}

std::optional<double> Filter::numberValue(const std::string& key) const {
    const Input* in = findInput(key);
    if (in == nullptr || in->isPoint) return std::nullopt;
    return in->number;
}

std::optional<Point> Filter::pointValue(const std::string& key) const {
    const Input* in = findInput(key);
    if (in == nullptr || !in->isPoint) return std::nullopt;
    return in->point;
}

std::vector<std::string> Filter::inputKeys() const {
    std::vector<std::string> keys;
    keys.reserve(inputs_.size());
    for (const Input& in : inputs_) keys.push_back(in.key);
    return keys;
}

Rect Filter::outputExtent() const {
    if (!input_) return Rect::null();
    return makeRect(0, 0, input_->width(), input_->height());
}

ImageRef Filter::outputImage() {
    // Made on first use, so a filter that is only run with a caller's scratch never allocates its
    // own.
    if (!ownScratch_) ownScratch_ = std::make_unique<FilterScratch>();
    return outputImage(*ownScratch_);
}

ImageRef Filter::outputImage(FilterScratch& scratch) {
    if (!input_) return nullptr;
    if (cachedOutput_) return cachedOutput_;
    const int w = input_->width();
    const int h = input_->height();
    // Widened before multiplying: 50000 by 50000 pixels is 2.5 billion, more than a 32-bit int
    // holds.
    std::vector<PixelWord> pixels(std::size_t(w) * std::size_t(h));
    const PixelRows in{input_->row(0), input_->strideWords(), w, h};
    // Output rows are packed, with a stride of w words, while the input keeps its own stride;
    // kernels must step through each side by its own.
    const MutablePixelRows out{pixels.data(), w, w, h};
    apply(in, out, scratch);
    cachedOutput_ = Image::make(w, h, std::move(pixels), input_->scale());
    return cachedOutput_;
}

}  // namespace qvx
