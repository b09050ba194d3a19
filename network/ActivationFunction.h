// Activation kinds of the network: one for every hidden layer, one for the output layer.
// Values are rows x columns single floats, row-major (one row per set of a minibatch).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace qvx {

// A caller-supplied activation: writes f(input) into output. input and output may be the same
// memory (the network activates its layer outputs in place), so read each value before
// writing its result.
using NeuralNetActivationFn = std::function<void(std::span<const float> input,
                                                 std::span<float> output, int64_t rows,
                                                 int64_t columns)>;
// A caller-supplied hidden-layer derivative, computed from the activated outputs.
using NeuralNetDerivativeFn = std::function<void(std::span<const float> activated,
                                                 std::span<float> derivative, int64_t rows,
                                                 int64_t columns)>;
// A caller-supplied output error: the gradient of the loss with respect to the output layer's
// input, from the outputs and the labels.
using NeuralNetGradientFn = std::function<void(std::span<const float> outputs,
                                               std::span<const float> labels,
                                               std::span<float> gradient, int64_t rows,
                                               int64_t columns)>;

class NeuralNetHiddenActivation {
public:
    enum class Kind { custom, linear, rectifiedLinear, hyperbolicTangent, sigmoid };

    static NeuralNetHiddenActivation custom(NeuralNetActivationFn activation,
                                            NeuralNetDerivativeFn derivative);
    static NeuralNetHiddenActivation linear() { return NeuralNetHiddenActivation(Kind::linear); }
    static NeuralNetHiddenActivation rectifiedLinear() {
        return NeuralNetHiddenActivation(Kind::rectifiedLinear);
    }
    static NeuralNetHiddenActivation hyperbolicTangent() {
        return NeuralNetHiddenActivation(Kind::hyperbolicTangent);
    }
    static NeuralNetHiddenActivation sigmoid() { return NeuralNetHiddenActivation(Kind::sigmoid); }

    Kind kind() const { return kind_; }

    // result = f(values) over rows x columns values; values and result may be the same memory.
    // Throws std::invalid_argument when either span holds fewer than rows x columns values.
    void computeActivation(std::span<const float> values, std::span<float> result, int64_t rows,
                           int64_t columns) const;
    // result = f'(y) from the activated outputs y over rows x columns values.
    void computeDerivative(std::span<const float> activated, std::span<float> result,
                           int64_t rows, int64_t columns) const;

private:
    explicit NeuralNetHiddenActivation(Kind kind) : kind_(kind) {}
    Kind kind_;
    NeuralNetActivationFn activation_;
    NeuralNetDerivativeFn derivative_;
};

class NeuralNetOutputActivation {
public:
    enum class Kind { custom, linear, rectifiedLinear, hyperbolicTangent, sigmoid, softmax };

    static NeuralNetOutputActivation custom(NeuralNetActivationFn activation,
                                            NeuralNetGradientFn gradient);
    static NeuralNetOutputActivation linear() { return NeuralNetOutputActivation(Kind::linear); }
    static NeuralNetOutputActivation rectifiedLinear() {
        return NeuralNetOutputActivation(Kind::rectifiedLinear);
    }
    static NeuralNetOutputActivation hyperbolicTangent() {
        return NeuralNetOutputActivation(Kind::hyperbolicTangent);
    }
    static NeuralNetOutputActivation sigmoid() { return NeuralNetOutputActivation(Kind::sigmoid); }
    static NeuralNetOutputActivation softmax() { return NeuralNetOutputActivation(Kind::softmax); }

    Kind kind() const { return kind_; }
    // The caller's gradient of a custom output (empty for the built-in kinds).
    const NeuralNetGradientFn& gradient() const { return gradient_; }

    // result = f(values) over rows x columns values; values and result may be the same memory.
    // Softmax works row by row and subtracts the row's largest value before exponentiating, so
    // large inputs give the same probabilities instead of overflowing to not-a-number.
    void computeActivation(std::span<const float> values, std::span<float> result, int64_t rows,
                           int64_t columns) const;

private:
    explicit NeuralNetOutputActivation(Kind kind) : kind_(kind) {}
    Kind kind_;
    NeuralNetActivationFn activation_;
    NeuralNetGradientFn gradient_;
};

} // namespace qvx
