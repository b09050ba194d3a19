/*
 * Checks how a network is built, how it runs a batch forward and what its activation functions
 * compute, using numbers small enough to work out by hand. The inference tests go one way:
 * makeStructure describes the layers, a NeuralNet is built from it with drawn or given weights,
 * and infer or inferSets pushes one full batch through. Weights and biases are lists with one
 * entry per layer, and entry 0 stays empty because the input layer has none. Refusals go through
 * errorCaseOf, which turns a thrown NeuralNetError into a case and a message that can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "network/NeuralNet.h"

namespace qvx {
namespace {

using Hidden = NeuralNet::ActivationFunction::Hidden;
using Output = NeuralNet::ActivationFunction::Output;
using Weights = NeuralNet::Weights;

NeuralNet::Structure makeStructure(std::vector<int64_t> counts, Hidden hidden, Output output,
                                   int64_t batch = 1, float rate = 0.1f, float momentum = 0.0f) {
    return NeuralNet::Structure(std::move(counts), std::move(hidden), std::move(output), batch,
                                rate, momentum);
}

// Runs f and hands back the case of the NeuralNetError it throws, copying the text to message when
// the caller passes a string. If f returns normally, a test failure is recorded first, so the case
// returned after it is only a filler: a test that expects Case::weights still fails. An exception
// of another type is not caught here and reaches the calling test.
template <typename F>
NeuralNetError::Case errorCaseOf(F&& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const NeuralNetError& e) {
        if (message) *message = e.message();
        return e.errorCase();
    }
    ADD_FAILURE() << "no NeuralNetError thrown";
    return NeuralNetError::Case::weights;
}

TEST(NetworkInit, TwoLayerNetworkStartsAtZeroAndAnswersOneHalfThroughSigmoid) {
    // With no hidden layer there is nothing to draw, so both weights are zero. Each of the three
    // sets then sums to 0 whatever its inputs, and sigmoid gives 1 / (1 + e^0) = 0.5.
    NeuralNet net(makeStructure({2, 1}, Hidden::hyperbolicTangent(), Output::sigmoid(), 3));
    EXPECT_EQ(net.currentWeights(), (Weights{{}, {0.0f, 0.0f}}));
    EXPECT_EQ(net.infer(std::vector<float>{5, -3, 0.25f, 8, -100, 2}),
              (std::vector<float>{0.5f, 0.5f, 0.5f}));
}

TEST(NetworkInit, DrawsHiddenWeightsOverTheNeighbouringLayersFan) {
    // A generator that answers the lowest and the highest value in turn shows both ends of
    // each layer's range, and the upper bounds it is asked for show the fan used.
    struct Case {
        Hidden hidden;
        float widen;
    };
    for (const Case& c : {Case{Hidden::hyperbolicTangent(), 1.0f}, Case{Hidden::sigmoid(), 4.0f}}) {
        std::vector<uint32_t> bounds;
        // The size is read after the push, so odd draws answer 0 and even draws answer upper - 1,
        // the largest value below the bound. Both hidden layers hold an even number of weights, so
        // layer 2 starts again with the low end.
        auto extremes = [&bounds](uint32_t upper) {
            bounds.push_back(upper);
            return bounds.size() % 2 ? 0u : upper - 1;
        };
        NeuralNet net(makeStructure({3, 4, 5, 2}, c.hidden, Output::sigmoid()), std::nullopt,
                      extremes);
        // Layer 1 draws 3 x 4 = 12 weights and layer 2 draws 4 x 5 = 20. Index 12 is therefore the
        // first draw of layer 2, and a wrong count has to stop the test before that index is read.
        ASSERT_EQ(bounds.size(), 12u + 20u);
        const float fans[] = {3 + 5, 4 + 2}; // n[l - 1] + n[l + 1]
        for (int l = 1; l <= 2; ++l) {
            // Before widening, the range -a to a is cut into steps of 1e-9, which makes a * 2.0e9
            // possible draws. Layer 1 has fan 8, so a is sqrt(0.75), about 0.866, and the bound is
            // about 1.73 billion; layer 2 has fan 6, a = 1 and a bound of 2 billion. Both fit in
            // 32 bits.
            const uint32_t upper = static_cast<uint32_t>(std::sqrt(6.0f / fans[l - 1]) * 2.0e9f);
            EXPECT_EQ(bounds[l == 1 ? 0 : 12], upper);
            // Widening comes after the draw: the expected bound is the same for both activations,
            // while sigmoid weights span four times the range.
            const float a = std::sqrt(6.0f / fans[l - 1]) * c.widen;
            const auto& w = net.currentWeights()[l];
            const auto [lo, hi] = std::minmax_element(w.begin(), w.end());
            EXPECT_NEAR(*lo, -a, 1e-6f * c.widen);
            EXPECT_NEAR(*hi, a, 1e-6f * c.widen);
            // The highest draw is one step of 1e-9 below a, which single precision rounds to a.
            EXPECT_GE(*lo, -a);
            EXPECT_LE(*hi, a);
        }
        // The weights into the output layer are not drawn.
        EXPECT_EQ(net.currentWeights()[3], std::vector<float>(10, 0.0f));
    }
}

TEST(NetworkInit, SystemRandomWeightsFallInTheirRange) {
    NeuralNet net(makeStructure({2, 3, 1}, Hidden::hyperbolicTangent(), Output::sigmoid()));
    // Layer 1 lies between 2 inputs and 1 output, so its limit is sqrt(6 / (2 + 1)) = sqrt(2).
    const auto& w = net.currentWeights()[1];
    ASSERT_EQ(w.size(), 6u);
    for (float v : w) {
        EXPECT_GE(v, -std::sqrt(2.0f));
        EXPECT_LT(v, std::sqrt(2.0f));
    }
    // Six separate draws are practically certain to differ somewhere; if all were equal, the
    // default generator would be repeating one value.
    EXPECT_NE(*std::min_element(w.begin(), w.end()), *std::max_element(w.begin(), w.end()));
    EXPECT_EQ(net.currentWeights()[2], std::vector<float>(3, 0.0f));
    EXPECT_EQ(net.currentBiases(), (Weights{{}, {0, 0, 0}, {0}}));
}

TEST(NetworkInit, AdjustedLearningRateFollowsBothRates) {
    // The expected values follow rate * (1 - momentum) / batch size: 0.1 / 2 = 0.05, then 0.1 *
    // 0.5 / 2 = 0.025, then 0.4 * 0.5 / 2 = 0.1. Each setter has to refresh the result, using the
    // current value of the other rate.
    NeuralNet net(makeStructure({2, 2}, Hidden::sigmoid(), Output::sigmoid(), 2, 0.1f, 0.0f));
    EXPECT_FLOAT_EQ(net.adjustedLearningRate(), 0.05f);
    net.setMomentumFactor(0.5f);
    EXPECT_FLOAT_EQ(net.adjustedLearningRate(), 0.025f);
    net.setLearningRate(0.4f);
    EXPECT_FLOAT_EQ(net.adjustedLearningRate(), 0.1f);
}

TEST(NetworkInit, RefusesWeightsThatDoNotFitTheLayers) {
    const auto s = makeStructure({2, 3, 1}, Hidden::sigmoid(), Output::sigmoid());
    struct Case {
        Weights weights;
        std::string message;
    };
    const Case cases[] = {
        {{{}, std::vector<float>(6)}, "The weights hold 2 layer entries. Expected: 3."},
        {{{1}, std::vector<float>(6), std::vector<float>(3)},
         "Weight entry 0 holds 1 values. Expected: 0 (the input layer has no weights)."},
        {{{}, std::vector<float>(5), std::vector<float>(3)},
         "Weight entry 1 holds 5 values. Expected: 6 (2 x 3)."},
        {{{}, std::vector<float>(6), std::vector<float>(4)},
         "Weight entry 2 holds 4 values. Expected: 3 (3 x 1)."},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(errorCaseOf([&] { NeuralNet net(s, c.weights); }, &message),
                  NeuralNetError::Case::initialization);
        EXPECT_EQ(message, c.message);
    }

    NeuralNet net(s, Weights{{}, std::vector<float>(6, 1.0f), std::vector<float>(3, 2.0f)});
    const Weights before = net.currentWeights();
    // The same misfit that gave initialization in the constructor gives the case weights through a
    // setter. A setter has to check before it stores, so that a refused call leaves the earlier
    // values in place.
    EXPECT_EQ(errorCaseOf([&] { net.setCurrentWeights(cases[2].weights); }),
              NeuralNetError::Case::weights);
    EXPECT_EQ(errorCaseOf([&] { net.setCurrentBiases({{}, {1, 2}, {3}}); }),
              NeuralNetError::Case::weights);
    EXPECT_EQ(net.currentWeights(), before);
    EXPECT_EQ(net.currentBiases(), (Weights{{}, {0, 0, 0}, {0}}));
}

TEST(NetworkInit, RefusesAStructureTooLargeToHold) {
    std::string message;
    // The first batch size asks for 2^41 values in a layer of two nodes; with the second, that
    // product no longer fits in 64 bits.
    for (int64_t batch : {int64_t{1} << 40, std::numeric_limits<int64_t>::max()})
        EXPECT_EQ(errorCaseOf([&] {
                      NeuralNet net(makeStructure({2, 2}, Hidden::sigmoid(), Output::sigmoid(),
                                                  batch));
                  }, &message),
                  NeuralNetError::Case::initialization);
    // The weight count is 9 * 2^62, which unchecked 64-bit arithmetic would wrap to 2^62, so the
    // product itself has to be guarded.
    EXPECT_EQ(errorCaseOf([&] {
                  NeuralNet net(makeStructure({int64_t{3} << 31, int64_t{3} << 31},
                                              Hidden::sigmoid(), Output::sigmoid()));
              }),
              NeuralNetError::Case::initialization);
    // This text comes from the last batch size of the loop, since the call just above passes no
    // string.
    EXPECT_NE(message.find("too large"), std::string::npos);
}

// Weights 1 2 / 3 4 and biases 0.5, -0.5: a set (x0, x1) gives (x0 + 3 x1 + 0.5, 2 x0 + 4 x1 - 0.5).
NeuralNet handSetLinear(int64_t batch) {
    // The flat weight array holds one row per input node and one column per output node, so the
    // weight from input i to output j is at i * 2 + j.
    NeuralNet net(makeStructure({2, 2}, Hidden::sigmoid(), Output::linear(), batch),
                  Weights{{}, {1, 2, 3, 4}});
    net.setCurrentBiases({{}, {0.5f, -0.5f}});
    return net;
}

TEST(NetworkInfer, RunsAHandSetNetworkSetBySet) {
    NeuralNet net = handSetLinear(3);
    EXPECT_EQ(net.infer(std::vector<float>{1, 0, 0, 1, 1, 1}),
              (std::vector<float>{1.5f, 1.5f, 3.5f, 3.5f, 4.5f, 5.5f}));
    // The 99 lies beyond the two inputs and must be dropped, not carried into the next set: set 1
    // gives 0 + 6 + 0.5 = 6.5 and 0 + 8 - 0.5 = 7.5.
    const auto sets = net.inferSets({{1, 0}, {0, 2, 99}, {-1, -1}});
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[1], (std::vector<float>{6.5f, 7.5f}));
    EXPECT_EQ(sets[2], (std::vector<float>{-3.5f, -6.5f}));
}

TEST(NetworkInfer, ChainsHiddenLayersThroughTheirActivations) {
    // ReLU hidden layer of two nodes, sigmoid output of one.
    NeuralNet net(makeStructure({2, 2, 1}, Hidden::rectifiedLinear(), Output::sigmoid(), 2),
                  Weights{{}, {1, -1, 1, -1}, {2, 3}});
    net.setCurrentBiases({{}, {0, 0}, {-1}});
    const auto out = net.infer(std::vector<float>{1, 1, -1, -0.5f});
    // Set 0: hidden (2, -2) -> (2, 0), output 1/(1+e^-(4-1)); set 1: hidden (-1.5, 1.5) ->
    // (0, 1.5), output 1/(1+e^-(4.5-1)).
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], 1.0f / (1.0f + std::exp(-3.0f)), 1e-6f);
    EXPECT_NEAR(out[1], 1.0f / (1.0f + std::exp(-3.5f)), 1e-6f);
    // The cache holds the hidden values after activation, set after set, so the negative sums show
    // up as zeros.
    EXPECT_EQ(net.cache().layerOutputs[1], (std::vector<float>{2, 0, 0, 1.5f}));
}

TEST(NetworkInfer, RefusesWrongCountsAndLeavesTheCache) {
    NeuralNet net = handSetLinear(2);
    net.infer(std::vector<float>{1, 2, 3, 4});
    // This is a copy, so it can reveal whether one of the refused calls below wrote to the cache.
    const auto outputsBefore = net.cache().layerOutputs;
    std::string message;
    EXPECT_EQ(errorCaseOf([&] { net.infer(std::vector<float>(5, 1.0f)); }, &message),
              NeuralNetError::Case::inference);
    EXPECT_EQ(message, "Incorrect number of inputs provided: 5. Expected: 4. The number of total "
                       "inputs must exactly match the network's input size times its batch size.");
    EXPECT_EQ(errorCaseOf([&] { net.inferSets({{1, 1}, {1, 1}, {1, 1}}); }, &message),
              NeuralNetError::Case::inference);
    EXPECT_EQ(message, "Incorrect number of input sets provided: 3. Expected: 2. The number of "
                       "input sets must exactly match the network's batch size.");
    // A set may be longer than the input layer but not shorter, hence "at least" in the message.
    EXPECT_EQ(errorCaseOf([&] { net.inferSets({{1, 1}, {1}}); }, &message),
              NeuralNetError::Case::inference);
    EXPECT_EQ(message, "Input set 1 holds 1 values. Expected at least: 2.");
    EXPECT_EQ(net.cache().layerOutputs, outputsBefore);
}

TEST(NetworkActivation, ComputesEachKind) {
    const std::vector<float> x = {-2.0f, 0.0f, 0.5f, 3.0f};
    std::vector<float> y(4);
    struct Case {
        Hidden kind;
        float (*f)(float);
    };
    const Case cases[] = {
        {Hidden::linear(), [](float v) { return v; }},
        {Hidden::rectifiedLinear(), [](float v) { return v >= 0 ? v : 0.0f; }},
        {Hidden::hyperbolicTangent(), [](float v) { return std::tanh(v); }},
        {Hidden::sigmoid(), [](float v) { return 1.0f / (std::exp(-v) + 1.0f); }},
    };
    for (const Case& c : cases) {
        c.kind.computeActivation(x, y, 2, 2);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], c.f(x[i]), 2e-6f) << i;
    }
}

TEST(NetworkActivation, SoftmaxIsStableForLargeRows) {
    std::vector<float> equal = {2, 2, 2, 2, -7, -7, -7, -7};
    // Input and output are the same array here, so a row must not be overwritten while its old
    // values are still needed.
    Output::softmax().computeActivation(equal, equal, 2, 4);
    for (float v : equal) EXPECT_FLOAT_EQ(v, 0.25f);

    // Exponentials of these overflow a float; the row maximum keeps them in range.
    std::vector<float> large = {1000, 1000, 1000, 500, 100, 100};
    std::vector<float> out(6);
    // In the second row the two smaller values lie 400 below the maximum, and e^-400 is 0 in
    // single precision. That leaves exactly 1 for the first value.
    Output::softmax().computeActivation(large, out, 2, 3);
    EXPECT_FLOAT_EQ(out[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    EXPECT_FLOAT_EQ(out[4], 0.0f);

    std::vector<float> row = {1, 2, 3};
    Output::softmax().computeActivation(row, row, 1, 3);
    const float s = std::exp(1.0f) + std::exp(2.0f) + std::exp(3.0f);
    EXPECT_NEAR(row[0], std::exp(1.0f) / s, 1e-6f);
    EXPECT_NEAR(row[2], std::exp(3.0f) / s, 1e-6f);
}

TEST(NetworkActivation, DerivativesFromActivatedOutputs) {
    // These are outputs, not inputs, of the activation. Negative zero compares equal to zero and
    // so counts as inactive, while even 1e-30 counts as active. For y = 0.5, tanh gives 1 - y * y
    // = 0.75 and sigmoid gives y * (1 - y) = 0.25.
    const std::vector<float> y = {0.0f, -0.0f, 1e-30f, 0.5f};
    std::vector<float> d(4);
    Hidden::rectifiedLinear().computeDerivative(y, d, 1, 4);
    EXPECT_EQ(d, (std::vector<float>{0, 0, 1, 1})); // 0 only where the output is exactly 0
    Hidden::hyperbolicTangent().computeDerivative(y, d, 2, 2);
    EXPECT_FLOAT_EQ(d[3], 0.75f);
    Hidden::sigmoid().computeDerivative(y, d, 4, 1);
    EXPECT_FLOAT_EQ(d[3], 0.25f);
    Hidden::linear().computeDerivative(y, d, 4, 1);
    EXPECT_EQ(d, (std::vector<float>{1, 1, 1, 1}));
    // Three rows of two need six values and the arrays hold four.
    EXPECT_THROW(Hidden::linear().computeDerivative(y, d, 3, 2), std::invalid_argument);
}

TEST(NetworkActivation, CustomKindsRunTheCallersFunctions) {
    auto doubled = [](std::span<const float> in, std::span<float> out, int64_t r, int64_t c) {
        for (int64_t i = 0; i < r * c; ++i) out[i] = 2 * in[i];
    };
    // The input 1 becomes 1 * 3 = 3, doubled to 6, then 6 * 1 = 6, doubled to 12. The derivative
    // functions can stay empty because nothing here trains the network.
    NeuralNet net(makeStructure({1, 1, 1}, Hidden::custom(doubled, {}), Output::custom(doubled, {})),
                  Weights{{}, {3}, {1}});
    EXPECT_EQ(net.infer(std::vector<float>{1}), (std::vector<float>{12}));
}

} // namespace
} // namespace qvx
