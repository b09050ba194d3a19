// Making a network, its weights and the forward pass.
#include "network/NeuralNet.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace qvx {
namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using RowMap = Eigen::Map<RowMatrix>;
using ConstRowMap = Eigen::Map<const RowMatrix>;

// The engine sits behind a shared pointer so that copies of the returned function advance one
// sequence. Held by value, each copy would repeat the same numbers.
NeuralNet::RandomUniform systemRandom() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine](uint32_t upperBound) -> uint32_t {
        // An upper bound of 0 would make upperBound - 1 wrap to the largest uint32_t, so it is
        // answered first.
        if (upperBound == 0) return 0;
        return std::uniform_int_distribution<uint32_t>(0, upperBound - 1)(*engine);
    };
}

// Adds a*b to total; false when a product or the sum leaves the limit.
bool addProduct(int64_t& total, int64_t a, int64_t b) {
    // The limit is tested after each addition, so total cannot creep past it unnoticed. On false,
    // total may already hold the excess or a wrapped value and must not be used further.
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return false;
    if (__builtin_add_overflow(total, product, &total)) return false;
    return total <= NeuralNet::kMaxCacheValues;
}

} // namespace

// Returns the first mismatch as text instead of throwing, so each caller can raise it under its
// own error case. counts must hold at least one layer, because entry 0 is read once the sizes
// agree.
std::optional<std::string> NeuralNet::weightShapeProblem(const Weights& weights,
                                                         const std::vector<int64_t>& counts) {
    if (weights.size() != counts.size())
        return "The weights hold " + std::to_string(weights.size()) + " layer entries. Expected: " +
               std::to_string(counts.size()) + ".";
    if (!weights[0].empty())
        return "Weight entry 0 holds " + std::to_string(weights[0].size()) +
               " values. Expected: 0 (the input layer has no weights).";
    for (size_t l = 1; l < counts.size(); ++l) {
        // For counts {3, 4, 2} the expected sizes are 0, 12 and 8.
        const int64_t expected = counts[l - 1] * counts[l];
        if (static_cast<int64_t>(weights[l].size()) != expected)
            return "Weight entry " + std::to_string(l) + " holds " +
                   std::to_string(weights[l].size()) + " values. Expected: " +
                   std::to_string(expected) + " (" + std::to_string(counts[l - 1]) + " x " +
                   std::to_string(counts[l]) + ").";
    }
    return std::nullopt;
}

// Same contract as weightShapeProblem, but a layer needs one bias per node: counts {3, 4, 2}
// expect 0, 4 and 2.
std::optional<std::string> NeuralNet::biasShapeProblem(const Weights& biases,
                                                       const std::vector<int64_t>& counts) {
    if (biases.size() != counts.size())
        return "The biases hold " + std::to_string(biases.size()) + " layer entries. Expected: " +
               std::to_string(counts.size()) + ".";
    if (!biases[0].empty())
        return "Bias entry 0 holds " + std::to_string(biases[0].size()) +
               " values. Expected: 0 (the input layer has no biases).";
    for (size_t l = 1; l < counts.size(); ++l)
        if (static_cast<int64_t>(biases[l].size()) != counts[l])
            return "Bias entry " + std::to_string(l) + " holds " +
                   std::to_string(biases[l].size()) + " values. Expected: " +
                   std::to_string(counts[l]) + ".";
    return std::nullopt;
}

// Works in a fixed order: check the total size, check given weights, allocate, then fill. The
// first two steps throw before any working array is made. The last needs every array at its final
// size, since restartMomentum writes into the previous weights and momentum deltas.
NeuralNet::NeuralNet(const Structure& structure, std::optional<Weights> weights,
                     RandomUniform random)
    : numLayers_(structure.numLayers()), layerNodeCounts_(structure.layerNodeCounts()),
      batchSize_(structure.batchSize()), hiddenActivation_(structure.hiddenActivation()),
      outputActivation_(structure.outputActivation()), learningRate_(structure.learningRate()),
      momentumFactor_(structure.momentumFactor()),
      random_(random ? std::move(random) : systemRandom()) {
    updateAdjustedLearningRate();
    const auto& n = layerNodeCounts_;
    const size_t layers = n.size();

    // Size everything before allocating anything, so an absurd structure (say, from a damaged
    // file) is refused instead of exhausting memory.
    int64_t total = 0;
    // Widest layer seen so far, used to size scratch_.
    int64_t widest = 0;
    for (size_t l = 0; l < layers; ++l) {
        widest = std::max(widest, n[l]);
        bool fits = true;
        // With a batch size of 2 and counts {3, 4}, layer 0 adds 3 * 6 = 18 values. Layer 1 adds 3
        // * 8 = 24 here, then 4 * 12 = 48 weights and 4 * 4 = 16 biases below, 106 in total.
        for (int copies = 0; copies < 3; ++copies) // outputs, derivatives, errors
            fits = fits && addProduct(total, batchSize_, n[l]);
        for (int copies = 0; l > 0 && copies < 4; ++copies) // current, previous, new, momentum
            fits = fits && addProduct(total, n[l - 1], n[l]) && addProduct(total, n[l], 1);
        if (!fits)
            throw Error(Error::Case::initialization,
                        "The network is too large: its working arrays would exceed " +
                            std::to_string(kMaxCacheValues) + " values.");
    }
    // Must follow the size loop: weightShapeProblem multiplies neighbouring counts unchecked, and
    // the loop has shown that those products do not overflow.
    if (weights) {
        if (auto problem = weightShapeProblem(*weights, n))
            throw Error(Error::Case::initialization, *problem);
    }

    cache_.layerWeightCounts.resize(layers);
    for (auto* field : {&cache_.layerWeights, &cache_.previousLayerWeights,
                        &cache_.newLayerWeights, &cache_.layerWeightMomentumDeltas,
                        &cache_.layerBiases, &cache_.previousLayerBiases, &cache_.newLayerBiases,
                        &cache_.layerBiasMomentumDeltas, &cache_.layerOutputs,
                        &cache_.layerOutputDerivatives, &cache_.layerErrors})
        field->resize(layers);
    for (size_t l = 0; l < layers; ++l) {
        const size_t outputs = static_cast<size_t>(batchSize_ * n[l]);
        cache_.layerOutputs[l].assign(outputs, 0.0f);
        cache_.layerOutputDerivatives[l].assign(outputs, 0.0f);
        cache_.layerErrors[l].assign(outputs, 0.0f);
        // The input layer has outputs but no incoming weights or biases, so its entries in those
        // arrays stay empty.
        if (l == 0) continue;
        const int64_t count = n[l - 1] * n[l];
        cache_.layerWeightCounts[l] = count;
        for (auto* field : {&cache_.layerWeights, &cache_.previousLayerWeights,
                            &cache_.newLayerWeights, &cache_.layerWeightMomentumDeltas})
            (*field)[l].assign(static_cast<size_t>(count), 0.0f);
        for (auto* field : {&cache_.layerBiases, &cache_.previousLayerBiases,
                            &cache_.newLayerBiases, &cache_.layerBiasMomentumDeltas})
            (*field)[l].assign(static_cast<size_t>(n[l]), 0.0f);
    }
    // Room for one minibatch of the widest layer, so any layer's batchSize x n[l] values fit.
    scratch_.assign(static_cast<size_t>(batchSize_ * widest), 0.0f);

    // Either way the biases stay at the zeros assigned above; only weights are supplied or drawn.
    if (weights) {
        cache_.layerWeights = std::move(*weights);
        restartMomentum();
    } else {
        randomizeWeights();
    }
}

// adjustedLearningRate_ is derived from the rate, the momentum and the batch size, so a setter
// that skipped the update would leave a stale value in use.
void NeuralNet::setLearningRate(float rate) {
    learningRate_ = rate;
    updateAdjustedLearningRate();
}

void NeuralNet::setMomentumFactor(float factor) {
    momentumFactor_ = factor;
    updateAdjustedLearningRate();
}

// A rate of 0.1, a momentum of 0.9 and a batch size of 10 give 0.1 * 0.1 / 10 = 0.001. The batch
// size is a divisor and must not be 0.
void NeuralNet::updateAdjustedLearningRate() {
    adjustedLearningRate_ =
        learningRate_ * (1.0f - momentumFactor_) / static_cast<float>(batchSize_);
}

// The momentum term is the weights' change over the last step; with the previous values equal
// to the current ones the next step starts from rest instead of from a jump to these values.
void NeuralNet::restartMomentum() {
    // Starts at 1 because entry 0 is empty in all of these arrays.
    for (size_t l = 1; l < cache_.layerWeights.size(); ++l) {
        cache_.previousLayerWeights[l] = cache_.layerWeights[l];
        cache_.previousLayerBiases[l] = cache_.layerBiases[l];
        std::fill(cache_.layerWeightMomentumDeltas[l].begin(),
                  cache_.layerWeightMomentumDeltas[l].end(), 0.0f);
        std::fill(cache_.layerBiasMomentumDeltas[l].begin(),
                  cache_.layerBiasMomentumDeltas[l].end(), 0.0f);
    }
}

// Draws weights for the hidden layers from a range centred on zero that narrows as the
// neighbouring layers grow. A two-layer network has no hidden layer, so the call returns with its
// weights and momentum untouched.
void NeuralNet::randomizeWeights() {
    if (numLayers_ == 2) return;
    const auto& n = layerNodeCounts_;
    const bool sigmoid =
        hiddenActivation_.kind() == ActivationFunction::Hidden::Kind::sigmoid;
    // Stops before the output layer, for which n[l + 1] would read past the end.
    for (int64_t l = 1; l <= numLayers_ - 2; ++l) {
        // The fan is taken over the layers on either side of layer l.
        const float fan = static_cast<float>(n[l - 1] + n[l + 1]);
        // random_ yields integers, so the range is scaled up here and divided by 1.0e9 below.
        // Neighbours of 4 and 2 nodes give a fan of 6, sqrt(6 / 6) = 1 and an upper bound of
        // 2000000000. The result must fit uint32_t: a fan of 2 gives about 3.46e9, which does, but
        // a fan of 1 would not.
        const float scaled = std::sqrt(6.0f / fan) * 2.0e9f;
        const uint32_t upper = static_cast<uint32_t>(scaled);
        const float half = static_cast<float>(upper >> 1);
        for (float& w : cache_.layerWeights[l]) {
            const uint32_t r = random_(upper);
            // Subtracting half centres the draw: with upper at 2000000000, r = 0 gives -1 and r
            // near the top gives almost 1. Sigmoid layers widen that to about -4 to 4.
            w = (static_cast<float>(r) - half) / 1.0e9f;
            if (sigmoid) w *= 4.0f;
        }
    }
    // Needed because the previous weights still hold the values from before the draw, and the next
    // step would take the difference for momentum.
    restartMomentum();
}

// The shape is checked before anything is replaced, so a throw leaves the network as it was. The
// later matrix maps rely on these sizes and do not check them again.
void NeuralNet::setCurrentWeights(Weights weights) {
    if (auto problem = weightShapeProblem(weights, layerNodeCounts_))
        throw Error(Error::Case::weights, *problem);
    cache_.layerWeights = std::move(weights);
    restartMomentum();
}

// A wrong shape is raised under the weights case, as there is no separate one for biases.
// Restarting the momentum clears it for the weights too.
void NeuralNet::setCurrentBiases(Weights biases) {
    if (auto problem = biasShapeProblem(biases, layerNodeCounts_))
        throw Error(Error::Case::weights, *problem);
    cache_.layerBiases = std::move(biases);
    restartMomentum();
}

void NeuralNet::checkInferCount(size_t count) const {
    // An input layer of 3 nodes and a batch size of 2 expect exactly 6 values; longer input is
    // refused, not cut.
    const int64_t expected = layerNodeCounts_[0] * batchSize_;
    if (static_cast<int64_t>(count) != expected)
        throw Error(Error::Case::inference,
                    "Incorrect number of inputs provided: " + std::to_string(count) +
                        ". Expected: " + std::to_string(expected) +
                        ". The number of total inputs must exactly match the network's input "
                        "size times its batch size.");
}

// Runs one minibatch through the layers and leaves every layer's activated outputs in the cache.
// It reads batchSize_ x n[0] floats through a bare pointer, so the caller must have checked the
// length.
void NeuralNet::forward(const float* minibatch) {
    const auto& n = layerNodeCounts_;
    const Eigen::Index rows = batchSize_;
    std::copy_n(minibatch, rows * n[0], cache_.layerOutputs[0].begin());
    for (int64_t l = 1; l < numLayers_; ++l) {
        // The maps are views onto the cache and copy nothing. Multiplying rows x n[l - 1] by n[l -
        // 1] x n[l] gives rows x n[l], one row per set.
        ConstRowMap in(cache_.layerOutputs[l - 1].data(), rows, n[l - 1]);
        ConstRowMap w(cache_.layerWeights[l].data(), n[l - 1], n[l]);
        RowMap out(cache_.layerOutputs[l].data(), rows, n[l]);
        // noalias lets Eigen write straight into out without a temporary. That holds because out
        // belongs to layer l, while the factors are the outputs of layer l - 1 and the weights.
        out.noalias() = in * w;
        // Adds the same n[l] biases to every set's row. This must come before the activation,
        // which overwrites the sums in place.
        out.rowwise() += Eigen::Map<const Eigen::RowVectorXf>(cache_.layerBiases[l].data(), n[l]);
        std::span<float> values(cache_.layerOutputs[l]);
        if (l == numLayers_ - 1)
            outputActivation_.computeActivation(values, values, rows, n[l]);
        else
            hiddenActivation_.computeActivation(values, values, rows, n[l]);
    }
}

// Returns a copy of the last layer's outputs, because the cached ones are overwritten by the next
// pass.
std::vector<float> NeuralNet::infer(std::span<const float> minibatch) {
    checkInferCount(minibatch.size());
    forward(minibatch.data());
    return cache_.layerOutputs.back();
}

// Packs the sets into one flat minibatch, runs infer and slices the result back into sets in the
// same order. The number of sets must match exactly, but an overlong set is cut to the input size.
NeuralNet::Sets NeuralNet::inferSets(const Sets& sets) {
    if (static_cast<int64_t>(sets.size()) != batchSize_)
        throw Error(Error::Case::inference,
                    "Incorrect number of input sets provided: " + std::to_string(sets.size()) +
                        ". Expected: " + std::to_string(batchSize_) +
                        ". The number of input sets must exactly match the network's batch "
                        "size.");
    const size_t inputs = static_cast<size_t>(layerNodeCounts_[0]);
    std::vector<float> minibatch;
    minibatch.reserve(sets.size() * inputs);
    for (size_t s = 0; s < sets.size(); ++s) {
        if (sets[s].size() < inputs)
            throw Error(Error::Case::inference,
                        "Input set " + std::to_string(s) + " holds " +
                            std::to_string(sets[s].size()) + " values. Expected at least: " +
                            std::to_string(inputs) + ".");
        // Each set adds exactly inputs values, so the flat minibatch meets the exact count that
        // infer demands.
        minibatch.insert(minibatch.end(), sets[s].begin(), sets[s].begin() + inputs);
    }
    const std::vector<float> out = infer(minibatch);
    const size_t outputs = static_cast<size_t>(layerNodeCounts_.back());
    Sets result(sets.size());
    // With 2 output nodes, set 1 takes elements 2 and 3.
    for (size_t s = 0; s < sets.size(); ++s)
        result[s].assign(out.begin() + s * outputs, out.begin() + (s + 1) * outputs);
    return result;
}

} // namespace qvx
