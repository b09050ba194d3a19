// Error measures over a whole set of outputs against their labels, used to decide when
// training has gone far enough.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace qvx {

class NeuralNetErrorFunction {
public:
    enum class Kind { custom, meanSquared, crossEntropy, percentage };
    using CustomFn = std::function<float(std::span<const float> outputs,
                                         std::span<const float> labels, int64_t rows,
                                         int64_t columns)>;

    static NeuralNetErrorFunction custom(CustomFn error);
    static NeuralNetErrorFunction meanSquared() { return NeuralNetErrorFunction(Kind::meanSquared); }
    static NeuralNetErrorFunction crossEntropy() {
        return NeuralNetErrorFunction(Kind::crossEntropy);
    }
    static NeuralNetErrorFunction percentage() { return NeuralNetErrorFunction(Kind::percentage); }

    Kind kind() const { return kind_; }
    const CustomFn& error() const { return error_; }

private:
    explicit NeuralNetErrorFunction(Kind kind) : kind_(kind) {}
    Kind kind_;
    CustomFn error_;
};

// meanSquared: sum of squared differences over the pairs both arrays hold, divided by the
// count of outputs. crossEntropy: -(sum of y ln o + (1 - y) ln(1 - o)) over the same pairs,
// divided by the count of outputs. percentage: the share of the rows whose largest output sits
// at a different (first) position than the largest label. No outputs give not-a-number; so does
// a percentage whose arrays cannot hold rows x columns values (an error must never read as a
// perfect score).
float computeError(const NeuralNetErrorFunction& errorFunction, std::span<const float> outputs,
                   std::span<const float> labels, int64_t rows, int64_t columns);

} // namespace qvx
