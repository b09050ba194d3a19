/*
 * Reduces outputs and labels to one float, using the measure that the error function's kind
 * selects. The built-in measures are computed here, while a custom one is handed to the caller's
 * function. Input that cannot be scored gives not-a-number.
 */
#include "network/ErrorFunction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx {

NeuralNetErrorFunction NeuralNetErrorFunction::custom(CustomFn error) {
    NeuralNetErrorFunction f(Kind::custom);
    f.error_ = std::move(error);
    return f;
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The strict comparison keeps the earliest of equal values: {0.2, 0.5, 0.5} gives 1.
size_t firstLargest(const float* row, int64_t columns) {
    size_t best = 0;
    for (int64_t c = 1; c < columns; ++c)
        if (row[c] > row[best]) best = static_cast<size_t>(c);
    return best;
}

} // namespace

float computeError(const NeuralNetErrorFunction& errorFunction, std::span<const float> outputs,
                   std::span<const float> labels, int64_t rows, int64_t columns) {
    const size_t pairs = std::min(outputs.size(), labels.size());
    const float count = static_cast<float>(outputs.size());
    switch (errorFunction.kind()) {
    case NeuralNetErrorFunction::Kind::meanSquared: {
        float sum = 0.0f;
        for (size_t i = 0; i < pairs; ++i) {
            const float d = outputs[i] - labels[i];
            sum += d * d;
        }
        return sum / count;
    }
    case NeuralNetErrorFunction::Kind::crossEntropy: {
        float sum = 0.0f;
        for (size_t i = 0; i < pairs; ++i) {
            const float o = outputs[i], y = labels[i];
            // A label of 1 leaves only ln(o) and a label of 0 only ln(1 - o). An output of 0.5
            // adds about -0.693 either way.
            sum += y * std::log(o) + (1.0f - y) * std::log(1.0f - o);
        }
        return -sum / count;
    }
    case NeuralNetErrorFunction::Kind::percentage: {
        if (rows < 0 || columns < 1) return kNaN;
        int64_t needed = 0;
        // The product is tested for overflow before it is compared with the lengths, which keeps
        // the row pointers below inside both arrays.
        if (__builtin_mul_overflow(rows, columns, &needed) ||
            static_cast<int64_t>(outputs.size()) < needed ||
            static_cast<int64_t>(labels.size()) < needed)
            return kNaN;
        int64_t wrong = 0;
        for (int64_t r = 0; r < rows; ++r)
            if (firstLargest(outputs.data() + r * columns, columns) !=
                firstLargest(labels.data() + r * columns, columns))
                ++wrong;
        // One wrong row in four gives 0.25, not 25. Zero rows give 0 / 0, which is not-a-number.
        return static_cast<float>(wrong) / static_cast<float>(rows);
    }
    case NeuralNetErrorFunction::Kind::custom:
        // Calling an empty std::function would throw, so a missing one gives not-a-number.
        return errorFunction.error() ? errorFunction.error()(outputs, labels, rows, columns)
                                     : kNaN;
    }
    return kNaN;
}

} // namespace qvx
