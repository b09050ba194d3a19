/*
 * Applies activation functions to a rows x columns block of floats and computes the hidden layers'
 * derivatives. Each public compute method first has checkedCount validate the shape and both
 * spans, then switches on the kind to a kernel or a caller-supplied function. computeDerivative
 * works from values already activated, so computeActivation of the same kind has to run first.
 * Softmax is the one built-in kind that needs the row layout; the others treat the block as a flat
 * array.
 */
#include "network/ActivationFunction.h"

#include <Eigen/Core>
#include <stdexcept>
#include <string>

namespace qvx {
namespace {

using Values = Eigen::Map<Eigen::ArrayXf>;
using ConstValues = Eigen::Map<const Eigen::ArrayXf>;
using Rows = Eigen::Map<Eigen::Array<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;

int64_t checkedCount(std::span<const float> in, std::span<float> out, int64_t rows,
                     int64_t columns) {
    // Tested before multiplying, because two negatives would pass as a positive count: -2 x -3 =
    // 6.
    if (rows < 0 || columns < 0)
        throw std::invalid_argument("activation: negative rows or columns");
    int64_t n = 0;
    if (__builtin_mul_overflow(rows, columns, &n))
        throw std::invalid_argument("activation: rows x columns overflows");
    // Longer spans are accepted; the built-in kinds leave values past n untouched.
    if (static_cast<int64_t>(in.size()) < n || static_cast<int64_t>(out.size()) < n)
        throw std::invalid_argument("activation: " + std::to_string(n) +
                                    " values needed, fewer given");
    return n;
}

void linearKernel(const float* in, float* out, int64_t n) {
    // Input and output may be the same buffer, in which case there is nothing to copy.
    if (in != out) Values(out, n) = ConstValues(in, n);
}

void reluKernel(const float* in, float* out, int64_t n) {
    ConstValues x(in, n);
    // A NaN fails the comparison and comes out as 0.
    Values(out, n) = (x >= 0.0f).select(x, 0.0f);
}

void tanhKernel(const float* in, float* out, int64_t n) {
    Values(out, n) = ConstValues(in, n).tanh();
}

void sigmoidKernel(const float* in, float* out, int64_t n) {
    Values(out, n) = 1.0f / ((-ConstValues(in, n)).exp() + 1.0f);
}

// Works in place on a copy of the input. A row of 1, 2, 3 shifts to -2, -1, 0, whose exponentials
// 0.135, 0.368 and 1 sum to 1.503, giving about 0.090, 0.245 and 0.665.
void softmaxKernel(const float* in, float* out, int64_t rows, int64_t columns) {
    // An empty row has no maximum, and Eigen's maxCoeff requires at least one coefficient.
    if (rows == 0 || columns == 0) return;
    if (in != out) Values(out, rows * columns) = ConstValues(in, rows * columns);
    Rows y(out, rows, columns);
    // Shifting a row by its maximum leaves the quotients unchanged and keeps every exponent at
    // or below 0, so no term overflows.
    const Eigen::ArrayXf rowMax = y.rowwise().maxCoeff();
    y = (y.colwise() - rowMax).exp();
    // For finite input each row's largest term is exp(0) = 1, so the sum is at least 1 and the
    // division cannot be by zero. Storing it in an ArrayXf evaluates it before y is overwritten; a
    // lazy expression would read changed values.
    const Eigen::ArrayXf rowSum = y.rowwise().sum();
    y.colwise() /= rowSum;
}

} // namespace

NeuralNetHiddenActivation NeuralNetHiddenActivation::custom(NeuralNetActivationFn activation,
                                                            NeuralNetDerivativeFn derivative) {
    NeuralNetHiddenActivation a(Kind::custom);
    a.activation_ = std::move(activation);
    a.derivative_ = std::move(derivative);
    return a;
}

void NeuralNetHiddenActivation::computeActivation(std::span<const float> values,
                                                  std::span<float> result, int64_t rows,
                                                  int64_t columns) const {
    const int64_t n = checkedCount(values, result, rows, columns);
    switch (kind_) {
    case Kind::linear: linearKernel(values.data(), result.data(), n); break;
    case Kind::rectifiedLinear: reluKernel(values.data(), result.data(), n); break;
    case Kind::hyperbolicTangent: tanhKernel(values.data(), result.data(), n); break;
    case Kind::sigmoid: sigmoidKernel(values.data(), result.data(), n); break;
    case Kind::custom:
        // With an empty function the result keeps whatever it held before.
        if (activation_) activation_(values, result, rows, columns);
        break;
    }
}

// The formulas use the output y rather than the original input: tanh with y = 0.5 gives 1 - 0.25 =
// 0.75, and sigmoid with y = 0.5 gives 0.25.
void NeuralNetHiddenActivation::computeDerivative(std::span<const float> activated,
                                                  std::span<float> result, int64_t rows,
                                                  int64_t columns) const {
    const int64_t n = checkedCount(activated, result, rows, columns);
    ConstValues y(activated.data(), n);
    Values d(result.data(), n);
    switch (kind_) {
    case Kind::linear: d.setConstant(1.0f); break;
    // An output of 0 stands for any input at or below 0, so the slope at exactly 0 is taken as 0.
    case Kind::rectifiedLinear: d = (y == 0.0f).select(0.0f, Eigen::ArrayXf::Ones(n)); break;
    case Kind::hyperbolicTangent: d = 1.0f - y.square(); break;
    case Kind::sigmoid: d = y * (1.0f - y); break;
    case Kind::custom:
        if (derivative_) derivative_(activated, result, rows, columns);
        break;
    }
}

NeuralNetOutputActivation NeuralNetOutputActivation::custom(NeuralNetActivationFn activation,
                                                            NeuralNetGradientFn gradient) {
    NeuralNetOutputActivation a(Kind::custom);
    a.activation_ = std::move(activation);
    a.gradient_ = std::move(gradient);
    return a;
}

void NeuralNetOutputActivation::computeActivation(std::span<const float> values,
                                                  std::span<float> result, int64_t rows,
                                                  int64_t columns) const {
    const int64_t n = checkedCount(values, result, rows, columns);
    switch (kind_) {
    case Kind::linear: linearKernel(values.data(), result.data(), n); break;
    case Kind::rectifiedLinear: reluKernel(values.data(), result.data(), n); break;
    case Kind::hyperbolicTangent: tanhKernel(values.data(), result.data(), n); break;
    case Kind::sigmoid: sigmoidKernel(values.data(), result.data(), n); break;
    case Kind::softmax: softmaxKernel(values.data(), result.data(), rows, columns); break;
    case Kind::custom:
        if (activation_) activation_(values, result, rows, columns);
        break;
    }
}

} // namespace qvx
