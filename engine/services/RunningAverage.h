#pragma once
// A windowed mean of single-precision values, used to smooth touch radius, speed, line width
// and scores sample by sample. Adding is allocation-free once the window has filled.

#include <cstdint>
#include <vector>

namespace qvx {

class RunningAverage {
public:
    // The window must be at least 1; a smaller one throws std::invalid_argument, since a
    // window of 0 has no mean and would divide by zero on the first add.
    explicit RunningAverage(std::int64_t size);

    // Holds the value (appended until the window is full, then written over the oldest held
    // value) and answers the mean of the held values, summed in slot order in single precision.
    float addValueWithValue_(float value);

    // Drops every held value. The overwrite counter (see empty()) keeps its value.
    void reset();
    // Drops every held value, then holds `value` alone.
    void resetWithValue_(float value);
    // Sets the window (at least 1, else std::invalid_argument). Shrinking keeps the newest
    // `newSize` values, so a shrunken window never carries values older than its size.
    void resetSizeWithNewsize_(std::int64_t newSize);

    // YES until a value has first been written over an older one; holding values plays no part.
    bool empty() const { return bufferIDX_ == 0; }

    std::int64_t count() const { return count_; }
    std::int64_t bufferIDX() const { return bufferIDX_; }
    std::size_t heldValues() const { return buffer_.size(); }
    // The held values from oldest to newest (tests, diagnostics).
    std::vector<float> valuesOldestFirst() const;

private:
    std::vector<float> buffer_;
    std::int64_t count_;
    // How many values were written over an older one since creation; only grows.
    std::int64_t bufferIDX_ = 0;
    // The slot holding the oldest value once the window is full; the next overwrite goes here.
    // It starts again at slot 0 whenever the held values are dropped, so after a reset the
    // window always holds the newest values.
    std::size_t oldest_ = 0;
};

}  // namespace qvx
