/*
 * Checks single gradient steps, the training loop and the error measures against numbers worked
 * out by hand or by finite differences. Where a test calls backpropagate(), infer() has run before
 * it, because backpropagate() takes nothing but labels and works on what the last infer() left in
 * the network. In the loop tests train() gets a Dataset of training and validation minibatches, an
 * epoch limit, an error threshold and often a callback that can end the run. Refused input arrives
 * as a NeuralNetError, and two of the tests also compare the weights with their earlier values to
 * show that no step was taken.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "network/NeuralNet.h"

namespace qvx {
namespace {

using Hidden = NeuralNet::ActivationFunction::Hidden;
using Output = NeuralNet::ActivationFunction::Output;
using Weights = NeuralNet::Weights;
using ErrorFunction = NeuralNet::ErrorFunction;
using Dataset = NeuralNet::Dataset;

// The rate comes before the momentum, and as both are floats a swapped pair compiles silently.
NeuralNet::Structure makeStructure(std::vector<int64_t> counts, Hidden hidden, Output output,
                                   int64_t batch, float rate, float momentum) {
    return NeuralNet::Structure(std::move(counts), std::move(hidden), std::move(output), batch,
                                rate, momentum);
}

NeuralNet::RandomUniform seeded(uint32_t seed) {
    // The engine sits behind a shared pointer so that copies of the returned function advance one
    // common sequence instead of each replaying it from the seed. It also lets the lambda, whose
    // call operator is const, change the engine's state.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](uint32_t upper) {
        // Draws from 0 to upper - 1, so an upper of 10 gives 0 to 9. An upper of 0 is answered
        // with 0, since upper - 1 would wrap round to the largest uint32_t.
        return upper ? std::uniform_int_distribution<uint32_t>(0, upper - 1)(*engine) : 0u;
    };
}

// Turns a refusal into its message, so that one EXPECT_EQ can check both that f threw and what it
// said. A run without an exception gives a marker text that matches no expected message. An
// exception of another type passes through and fails the test.
template <typename F>
std::string trainErrorOf(F&& f) {
    try {
        f();
    } catch (const NeuralNetError& e) {
        EXPECT_EQ(e.errorCase(), NeuralNetError::Case::train);
        return e.message();
    }
    return "(no error)";
}

// A sigmoid output of 0.5 for input 1 shows that weight and bias start out cancelling to 0. The
// output error is (0.5 - 1) * 0.5 * (1 - 0.5) = -0.125. With rate 1, no momentum and a batch of
// one, the step is the error negated, times the input 1 for the weight.
TEST(NetworkBackpropagate, OneSigmoidStepMovesWeightAndBiasByTheOutputError) {
    NeuralNet net(makeStructure({1, 1}, Hidden::sigmoid(), Output::sigmoid(), 1, 1.0f, 0.0f));
    EXPECT_EQ(net.infer(std::vector<float>{1}), (std::vector<float>{0.5f}));
    net.backpropagate(std::vector<float>{1});
    EXPECT_FLOAT_EQ(net.cache().layerErrors[1][0], -0.125f);
    EXPECT_FLOAT_EQ(net.currentWeights()[1][0], 0.125f);
    EXPECT_FLOAT_EQ(net.currentBiases()[1][0], 0.125f);
}

TEST(NetworkBackpropagate, OutputErrorOfEachKind) {
    const std::vector<float> o = {0.7f, 0.3f, 0.0f, -0.5f};
    const std::vector<float> y = {1.0f, 0.0f, 1.0f, 0.5f};
    std::vector<float> e(4);
    struct Case {
        Output kind;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {Output::softmax(), {-0.3f, 0.3f, -1.0f, -1.0f}},
        {Output::linear(), {-0.3f, 0.3f, -1.0f, -1.0f}},
        {Output::sigmoid(), {0.7f * 0.3f * -0.3f, 0.3f * 0.7f * 0.3f, 0.0f, -0.5f * 1.5f * -1.0f}},
        {Output::hyperbolicTangent(), {-0.3f * 0.51f, 0.3f * 0.91f, -1.0f, -0.75f}},
        // No gradient flows through an output that the rectifier holds at 0.
        {Output::rectifiedLinear(), {-0.3f, 0.3f, 0.0f, -1.0f}},
    };
    // The buffer e is reused between kinds, so computeGradient has to overwrite all four values;
    // one left over from the previous kind would show up here.
    for (const Case& c : cases) {
        NeuralNet::computeGradient(c.kind, o, y, e, 2, 2);
        for (size_t i = 0; i < e.size(); ++i)
            EXPECT_NEAR(e[i], c.expected[i], 1e-6f) << static_cast<int>(c.kind.kind()) << " " << i;
    }
}

TEST(NetworkBackpropagate, MomentumCarriesTheLastStepForward) {
    // Linear output, rate 1, momentum 0.5, batch 1: the adjusted rate is 0.5. Step 1 from zero:
    // error -1, so weight and bias rise to 0.5 and the output meets its label. Step 2 has no
    // gradient, and momentum carries half of the last change on: 0.75.
    NeuralNet net(makeStructure({1, 1}, Hidden::sigmoid(), Output::linear(), 1, 1.0f, 0.5f));
    for (float expected : {0.5f, 0.75f}) {
        // The forward pass is repeated before the second step because the weights have changed.
        // Without it the step would work from the old output of 0 and see an error again.
        net.infer(std::vector<float>{1});
        net.backpropagate(std::vector<float>{1});
        EXPECT_FLOAT_EQ(net.currentWeights()[1][0], expected);
        EXPECT_FLOAT_EQ(net.currentBiases()[1][0], expected);
    }
    // The carried change is 0.5 * (0.5 - 0) = 0.25, which took the weight from 0.5 to 0.75. The
    // previous weights are those from before the last step, hence 0.5 and not 0.75.
    EXPECT_FLOAT_EQ(net.cache().layerWeightMomentumDeltas[1][0], 0.25f);
    EXPECT_FLOAT_EQ(net.cache().previousLayerWeights[1][0], 0.5f);
}

TEST(NetworkBackpropagate, AFreshNetworkStartsWithoutMomentum) {
    // With given weights and no gradient, the first step leaves every weight where it is.
    NeuralNet net(makeStructure({2, 2, 1}, Hidden::linear(), Output::linear(), 1, 1.0f, 0.9f),
                  Weights{{}, {1, 0, 0, 1}, {1, 1}});
    // The identity matrix passes 0.25 and 0.75 on, and the output adds them to 1.0, which equals
    // the label, so the error is 0. If momentum measured the last change from zero weights, a
    // weight of 1 would jump to 1 + 0.9 * 1 = 1.9.
    net.infer(std::vector<float>{0.25f, 0.75f});
    net.backpropagate(std::vector<float>{1.0f});
    EXPECT_EQ(net.currentWeights(), (Weights{{}, {1, 0, 0, 1}, {1, 1}}));
}

TEST(NetworkBackpropagate, HiddenLayerGradientMatchesFiniteDifferences) {
    // Squared error through a tanh hidden layer and a linear output, batch 2: every weight's
    // update equals -eta times the numeric gradient of 0.5 * sum (o - y)^2.
    const auto s = makeStructure({2, 3, 2}, Hidden::hyperbolicTangent(), Output::linear(), 2,
                                 0.5f, 0.0f);
    // The list is indexed by layer, and entry 0 stays empty because no weights lead into the input
    // layer. Both other layers hold six values: 2 inputs by 3 hidden nodes, then 3 by 2 outputs.
    const Weights w0 = {{}, {0.3f, -0.2f, 0.5f, 0.1f, 0.4f, -0.6f}, {0.2f, -0.3f, 0.5f, 0.1f, -0.4f, 0.25f}};
    const std::vector<float> x = {0.5f, -1.0f, 1.5f, 0.25f};
    const std::vector<float> y = {1.0f, -0.5f, 0.0f, 0.75f};
    // Builds a new network for each evaluation, so trying out shifted weights can't disturb the
    // network under test.
    auto loss = [&](const Weights& w) {
        NeuralNet net(s, w);
        const auto o = net.infer(x);
        double sum = 0;
        for (size_t i = 0; i < o.size(); ++i) sum += 0.5 * (o[i] - y[i]) * (o[i] - y[i]);
        return sum;
    };
    NeuralNet net(s, w0);
    net.infer(x);
    net.backpropagate(y);
    // Scales the numeric gradient by the rate the network really applies, which differs from the
    // configured one when momentum is set.
    const float eta = net.adjustedLearningRate();
    for (size_t l = 1; l < w0.size(); ++l)
        for (size_t i = 0; i < w0[l].size(); ++i) {
            // A central difference: the weight is moved 1e-3 up and 1e-3 down, hence the division
            // by 2e-3. The outputs are floats, so their rounding is magnified by that division,
            // and the tolerance has to leave room for it.
            Weights up = w0, down = w0;
            up[l][i] += 1e-3f;
            down[l][i] -= 1e-3f;
            const double numeric = (loss(up) - loss(down)) / 2e-3;
            EXPECT_NEAR(net.currentWeights()[l][i], w0[l][i] - eta * numeric, 2e-4) << l << "," << i;
        }
}

TEST(NetworkBackpropagate, RefusesWrongLabelCountsAndChangesNothing) {
    NeuralNet net(makeStructure({2, 2}, Hidden::sigmoid(), Output::sigmoid(), 1, 1.0f, 0.0f),
                  Weights{{}, {1, 2, 3, 4}});
    net.infer(std::vector<float>{1, 1});
    EXPECT_EQ(trainErrorOf([&] { net.backpropagate(std::vector<float>{1, 0, 1}); }),
              "Incorrect number of labels provided: 3. Expected: 2. The total number of labels "
              "must exactly match the network's output size times its batch size.");
    EXPECT_EQ(trainErrorOf([&] { net.backpropagateSets({{1, 0}, {0, 1}}); }),
              "Incorrect number of label sets provided: 2. Expected: 1. The number of sets in a "
              "minibatch must exactly match the network's batch size.");
    // Messages count label sets from 0. The flat form above demands an exact count, while a set
    // has a minimum length.
    EXPECT_EQ(trainErrorOf([&] { net.backpropagateSets({{1}}); }),
              "Label set 0 holds 1 values. Expected at least: 2.");
    EXPECT_EQ(net.currentWeights(), (Weights{{}, {1, 2, 3, 4}}));
    // Three values pass where two are needed. No infer() comes in between, so this step also shows
    // that the three refusals left the earlier forward pass usable.
    net.backpropagateSets({{1, 0, 7}});
    EXPECT_NE(net.currentWeights(), (Weights{{}, {1, 2, 3, 4}}));
}

// XOR: one minibatch of the four cases for training and the same for validation.
Dataset xorData() {
    // A minibatch is one flat vector, row after row: (0,0), (0,1), (1,0), (1,1). The labels follow
    // the same row order, one per row.
    const std::vector<float> inputs = {0, 0, 0, 1, 1, 0, 1, 1};
    const std::vector<float> labels = {0, 1, 1, 0};
    return Dataset(Dataset::Minibatches{inputs}, {labels}, {inputs}, {labels});
}

// The seeded source makes the random draws repeat from run to run, so whether training converges
// doesn't depend on luck.
TEST(NetworkTrain, LearnsXorAndStopsOnTheValidationError) {
    NeuralNet net(makeStructure({2, 4, 1}, Hidden::hyperbolicTangent(), Output::sigmoid(), 4,
                                2.0f, 0.5f),
                  std::nullopt, seeded(7));
    int64_t epochs = 0;
    const float error = net.train(xorData(), 20000, 0.01f, ErrorFunction::meanSquared(),
                                  [&](int64_t epoch, float) {
                                      epochs = epoch;
                                      return true;
                                  });
    EXPECT_LT(error, 0.01f);
    // Together with the error below 0.01 this shows that the threshold ended the run, not the
    // epoch limit.
    EXPECT_LT(epochs, 20000);
    // The batch size is 4, so one call answers the four cases, and out[i] belongs to row i of the
    // inputs.
    const auto out = net.infer(xorData().trainInputs()[0]);
    EXPECT_LT(out[0], 0.5f);
    EXPECT_GT(out[1], 0.5f);
    EXPECT_GT(out[2], 0.5f);
    EXPECT_LT(out[3], 0.5f);
    EXPECT_FLOAT_EQ(computeError(ErrorFunction::percentage(), out, std::vector<float>{0, 1, 1, 0}, 4, 1), 0.0f);
}

TEST(NetworkTrain, LinearOutputLearnsALine) {
    // y = 2x - 1 with a linear output: fails to move at all without an output error.
    NeuralNet net(makeStructure({1, 1}, Hidden::sigmoid(), Output::linear(), 4, 0.5f, 0.5f));
    const std::vector<float> x = {-1, 0, 1, 2}, y = {-3, -1, 1, 3};
    const Dataset d(Dataset::Minibatches{x}, {y}, {x}, {y});
    const float error = net.train(d, 5000, 1e-6f, ErrorFunction::meanSquared());
    EXPECT_LT(error, 1e-6f);
    // On these four points a mean squared error below 1e-6 already holds weight and bias to within
    // about 0.0011 of 2 and -1, so 1e-2 is a loose bound.
    EXPECT_NEAR(net.currentWeights()[1][0], 2.0f, 1e-2f);
    EXPECT_NEAR(net.currentBiases()[1][0], -1.0f, 1e-2f);
}

TEST(NetworkTrain, StopsAtTheEpochLimitOrWhenTheCallbackSaysSo) {
    auto make = [] {
        return NeuralNet(makeStructure({2, 4, 1}, Hidden::sigmoid(), Output::sigmoid(), 4,
                                       0.001f, 0.0f),
                         std::nullopt, seeded(3));
    };
    // The small rate and a threshold of 1e-9 keep the error from ending this run, which leaves the
    // limit of three epochs to do it.
    NeuralNet slow = make();
    std::vector<int64_t> seen;
    float last = 0;
    const float error = slow.train(xorData(), 3, 1e-9f, ErrorFunction::meanSquared(),
                                   [&](int64_t epoch, float e) {
                                       seen.push_back(epoch);
                                       last = e;
                                       return true;
                                   });
    // Epochs count from 1, and the callback also hears of the last one.
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
    // Exact equality is intended: train() returns the very value that it passed to the final
    // callback.
    EXPECT_EQ(error, last);

    // Answering false ends training even though the error is far below this threshold.
    NeuralNet stopped = make();
    seen.clear();
    stopped.train(xorData(), 100, 1e9f, ErrorFunction::meanSquared(), [&](int64_t epoch, float) {
        seen.push_back(epoch);
        return false;
    });
    EXPECT_EQ(seen, (std::vector<int64_t>{1}));
}

TEST(NetworkTrain, RefusesBadThresholdsAndValidationDataBeforeAnyEpoch) {
    NeuralNet net(makeStructure({2, 1}, Hidden::sigmoid(), Output::sigmoid(), 4, 1.0f, 0.0f));
    // This is a copy, so later changes inside the network can't reach it.
    const Weights before = net.currentWeights();
    bool called = false;
    // The assignment sets the flag and its value, true, is the answer that would let training go
    // on.
    auto callback = [&](int64_t, float) { return called = true; };
    // NaN is included because it compares false with everything, so a check written as threshold
    // <= 0 would let it through.
    for (float threshold : {0.0f, -1.0f, std::nanf("")})
        EXPECT_EQ(trainErrorOf([&] {
                      net.train(xorData(), 5, threshold, ErrorFunction::meanSquared(), callback);
                  }),
                  "Training error threshold must be greater than zero.");

    const std::vector<float> inputs(8, 1.0f);
    // The Dataset itself is accepted because it has as many label sets as input sets. Validation
    // set 1 is short by two labels: four rows of one output need 4.
    const Dataset shortLabels(Dataset::Minibatches{inputs}, {{0, 1, 1, 0}}, {inputs, inputs},
                              {{0, 1, 1, 0}, {0, 1}});
    EXPECT_EQ(trainErrorOf([&] {
                  net.train(shortLabels, 5, 0.1f, ErrorFunction::meanSquared(), callback);
              }),
              "Validation minibatch 1 holds 8 inputs and 2 labels. Expected: 8 and 4.");
    // Covers the four refused calls above, which share this callback.
    EXPECT_FALSE(called);
    EXPECT_EQ(net.currentWeights(), before);
}

TEST(NetworkTrain, StepErrorsPassThrough) {
    NeuralNet net(makeStructure({2, 1}, Hidden::sigmoid(), Output::sigmoid(), 4, 1.0f, 0.0f));
    // Three values stand where 4 rows of 2 need eight. The empty validation part gives train()
    // nothing to refuse beforehand, so the error comes from the training step.
    const Dataset bad(Dataset::Minibatches{{1, 2, 3}}, {{0, 1, 1, 0}}, {}, {});
    EXPECT_THROW(net.train(bad, 5, 0.1f, ErrorFunction::meanSquared()), NeuralNetError);
}

TEST(NetworkError, ComputesEachMeasure) {
    // The squares 1 and 4 are averaged over the two values: 5 / 2 = 2.5.
    EXPECT_FLOAT_EQ(computeError(ErrorFunction::meanSquared(), {{1, 2}}, {{0, 0}}, 1, 2), 2.5f);
    // With a label of 1 the measure is -ln 0.5, which equals ln 2.
    EXPECT_FLOAT_EQ(computeError(ErrorFunction::crossEntropy(), {{0.5f}}, {{1}}, 1, 1),
                    std::log(2.0f));
    // This measure is the share of rows whose largest output sits elsewhere than the largest
    // label. Row (0.2, 0.8) agrees with (0, 1) and row (0.6, 0.4) does not, so one of two is
    // wrong.
    EXPECT_FLOAT_EQ(computeError(ErrorFunction::percentage(), {{0.2f, 0.8f, 0.6f, 0.4f}},
                                 {{0, 1, 0, 1}}, 2, 2),
                    0.5f);
    // A tie takes the first position.
    EXPECT_FLOAT_EQ(computeError(ErrorFunction::percentage(), {{0.5f, 0.5f}}, {{1, 0}}, 1, 2), 0);
    EXPECT_FLOAT_EQ(computeError(ErrorFunction::percentage(), {{0.5f, 0.5f}}, {{0, 1}}, 1, 2), 1);
    const auto custom = ErrorFunction::custom(
        [](std::span<const float> o, std::span<const float>, int64_t r, int64_t c) {
            return o[0] + static_cast<float>(r * 10 + c);
        });
    // Shows the argument order, rows then columns: 0.5 + 2 * 10 + 3 = 23.5, where a swap would
    // give 32.5. The empty labels show that a custom function is called without a length check.
    EXPECT_FLOAT_EQ(computeError(custom, {{0.5f}}, {}, 2, 3), 23.5f);
}

TEST(NetworkError, AnswersNotANumberWhereNoMeasureExists) {
    const std::vector<float> none;
    EXPECT_TRUE(std::isnan(computeError(ErrorFunction::meanSquared(), none, none, 0, 1)));
    EXPECT_TRUE(std::isnan(computeError(ErrorFunction::crossEntropy(), none, none, 0, 1)));
    EXPECT_TRUE(std::isnan(computeError(ErrorFunction::percentage(), none, none, 0, 1)));
    // Arrays too short for the rows, or no columns: an answer of 0 would read as perfect.
    EXPECT_TRUE(std::isnan(computeError(ErrorFunction::percentage(), {{1, 0}}, {{1, 0}}, 2, 2)));
    // A row without columns has no largest position to compare.
    EXPECT_TRUE(std::isnan(computeError(ErrorFunction::percentage(), {{1, 0}}, {{1, 0}}, 1, 0)));
}

} // namespace
} // namespace qvx
