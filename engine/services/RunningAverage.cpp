/*
 * Keeps the latest samples in a vector used as a ring and averages them afresh on each add. The
 * vector grows by appending until it holds the full window; from then on the oldest slot is
 * overwritten and the index moves on. Resizing first lays the ring out oldest first, so both ways
 * of adding continue in time order.
 */
#include "engine/services/RunningAverage.h"

#include <stdexcept>
#include <string>

namespace qvx {

namespace {
void requireWindow(std::int64_t size) {
    if (size < 1) {
        throw std::invalid_argument("RunningAverage needs a window of at least 1, got " +
                                    std::to_string(size));
    }
}
}  // namespace

RunningAverage::RunningAverage(std::int64_t size) : count_(size) {
    requireWindow(size);
    buffer_.reserve(static_cast<std::size_t>(size));
}

float RunningAverage::addValueWithValue_(float value) {
    const auto window = static_cast<std::size_t>(count_);
    if (buffer_.size() < window) {
        buffer_.push_back(value);
    } else {
        buffer_[oldest_] = value;
        // With a window of 3 the index runs 0, 1, 2, 0, so it points at the oldest value again
        // after each overwrite.
        oldest_ = (oldest_ + 1) % window;
        ++bufferIDX_;
    }
    float sum = 0.0f;
    for (float held : buffer_) sum += held;
    return sum / static_cast<float>(buffer_.size());
}

void RunningAverage::reset() {
    buffer_.clear();
    oldest_ = 0;
}

void RunningAverage::resetWithValue_(float value) {
    reset();
    buffer_.push_back(value);
}

void RunningAverage::resetSizeWithNewsize_(std::int64_t newSize) {
    requireWindow(newSize);
    // Lay the held values out oldest first, so that appending and overwriting carry on
    // in time order under the new window.
    std::vector<float> ordered = valuesOldestFirst();
    const auto window = static_cast<std::size_t>(newSize);
    if (ordered.size() > window) {
        ordered.erase(ordered.begin(), ordered.end() - static_cast<std::ptrdiff_t>(window));
    }
    buffer_ = std::move(ordered);
    buffer_.reserve(window);
    oldest_ = 0;
    count_ = newSize;
}

std::vector<float> RunningAverage::valuesOldestFirst() const {
    std::vector<float> out;
    out.reserve(buffer_.size());
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        // Until the window fills, oldest_ is 0 and this is plain slot order.
        out.push_back(buffer_[(oldest_ + i) % buffer_.size()]);
    }
    return out;
}

}  // namespace qvx
