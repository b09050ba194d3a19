// A small fully connected feed-forward network with minibatch training by backpropagation
// with momentum, in single precision. A minibatch is one flat array holding batchSize sets one
// after another. One thread at a time: the network holds no lock, its caller serialises use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "network/ActivationFunction.h"
#include "network/Cache.h"
#include "network/Dataset.h"
#include "network/ErrorFunction.h"
#include "network/NetworkError.h"
#include "network/StoredNetwork.h"
#include "network/Structure.h"

namespace qvx {

class NeuralNet {
public:
    struct ActivationFunction {
        using Hidden = NeuralNetHiddenActivation;
        using Output = NeuralNetOutputActivation;
    };
    using Structure = NeuralNetStructure;
    using Dataset = NeuralNetDataset;
    using Cache = NeuralNetCache;
    using Error = NeuralNetError;
    using ErrorFunction = NeuralNetErrorFunction;
    using netformat = NeuralNetFormat;
    // One entry per layer, entry 0 empty (see Cache::layerWeights and Cache::layerBiases).
    using Weights = std::vector<std::vector<float>>;
    using Sets = std::vector<std::vector<float>>;
    // A uniform integer in 0 ... upperBound - 1 (0 for an upper bound of 0).
    using RandomUniform = std::function<uint32_t(uint32_t upperBound)>;
    // Called after every epoch with its number (from 1) and its validation error; answering
    // false ends training.
    using EpochCallback = std::function<bool(int64_t epoch, float error)>;

    // Most values a network's working arrays may hold together (4 GiB of floats); a structure
    // that needs more is refused with an initialization error instead of exhausting memory.
    static constexpr int64_t kMaxCacheValues = int64_t{1} << 30;

    // Builds the cache at its final sizes. Given weights replace the drawn ones and must fit
    // the layer counts (entry 0 empty, entry l n[l - 1] x n[l] values), else
    // NeuralNetError::Case::initialization is thrown. Without weights, randomizeWeights() draws
    // them from `random` (a generator seeded from the system when empty). Biases start at 0.
    explicit NeuralNet(const Structure& structure, std::optional<Weights> weights = std::nullopt,
                       RandomUniform random = {});

    NeuralNet(const NeuralNet&) = delete;
    NeuralNet& operator=(const NeuralNet&) = delete;
    NeuralNet(NeuralNet&&) = default;
    NeuralNet& operator=(NeuralNet&&) = default;

    int64_t numLayers() const { return numLayers_; }
    const std::vector<int64_t>& layerNodeCounts() const { return layerNodeCounts_; }
    int64_t batchSize() const { return batchSize_; }
    const ActivationFunction::Hidden& hiddenActivation() const { return hiddenActivation_; }
    void setHiddenActivation(ActivationFunction::Hidden a) { hiddenActivation_ = std::move(a); }
    const ActivationFunction::Output& outputActivation() const { return outputActivation_; }
    void setOutputActivation(ActivationFunction::Output a) { outputActivation_ = std::move(a); }
    float learningRate() const { return learningRate_; }
    void setLearningRate(float rate);
    float momentumFactor() const { return momentumFactor_; }
    void setMomentumFactor(float factor);
    // learningRate x (1 - momentumFactor) / batchSize, in single precision.
    float adjustedLearningRate() const { return adjustedLearningRate_; }
    const Cache& cache() const { return cache_; }

    // Forward pass over one minibatch of batchSize x n[0] values; answers a copy of the output
    // layer (batchSize x n[last]). Throws NeuralNetError::Case::inference for any other count,
    // leaving the cache untouched.
    std::vector<float> infer(std::span<const float> minibatch);
    // The same with one set per batch slot; each set must hold at least n[0] values (the first
    // n[0] are used). Answers one output set per slot.
    Sets inferSets(const Sets& sets);

    // Draws every weight into the hidden layers uniformly on [-a, a), a = sqrt(6 / (n[l - 1] +
    // n[l + 1])), four times wider for sigmoid hidden layers; the weights into the output layer
    // are left as they are (0 for a new network). Restarts the momentum.
    void randomizeWeights();

    const Weights& currentWeights() const { return cache_.layerWeights; }
    // Replaces every weight; they must fit the layer counts, else NeuralNetError::Case::weights
    // is thrown and nothing changes. Restarts the momentum.
    void setCurrentWeights(Weights weights);
    const Weights& currentBiases() const { return cache_.layerBiases; }
    // Replaces every bias (entry 0 empty, entry l n[l] values), else NeuralNetError::Case::weights.
    void setCurrentBiases(Weights biases);

    // One training step on the minibatch of the last forward pass, with its labels (batchSize x
    // n[last] values; NeuralNetError::Case::train for any other count, nothing changed).
    void backpropagate(std::span<const float> labels);
    // The same with one label set per batch slot, each of at least n[last] values.
    void backpropagateSets(const Sets& labelSets);

    // Runs epochs over the dataset until the validation error falls below errorThreshold, the
    // callback answers false or maxEpochs is reached (a maxEpochs below 1 sets no limit);
    // answers the last epoch's error. Throws NeuralNetError::Case::train for a threshold not
    // above 0 or validation data that do not pair up with full label minibatches; errors of
    // the steps pass through, keeping the updates made before them.
    float train(const Dataset& data, int64_t maxEpochs, float errorThreshold,
                const ErrorFunction& errorFunction, const EpochCallback& epochCallback = {});

    // The output layer's error for the outputs and labels (rows sets of columns values, set by
    // set): o - y for softmax, (o - y) f'(o) for the other built-in kinds (the gradient of the
    // squared error), the caller's gradient for a custom output.
    static void computeGradient(const ActivationFunction::Output& outputActivation,
                                std::span<const float> outputs, std::span<const float> labels,
                                std::span<float> gradient, int64_t rows, int64_t columns);

    // Writes the network as one JSON object, atomically: a reader sees the old file or the new
    // one, never a part. Throws StoredNetworkError::Case::write, also for a network holding a
    // value that is not a finite number (JSON cannot hold it, so the file could not be read).
    void save(const std::filesystem::path& file) const;
    // Reads a network written by save(). Throws StoredNetworkError (read, decode),
    // NeuralNetError::Case::initialization (unknown activation name, weights or biases that do
    // not fit the layer counts) or StructureError (bad layer counts or batch size).
    static std::unique_ptr<NeuralNet> load(const std::filesystem::path& file);

private:
    // Why the arrays do not fit the layer counts, or nothing when they do.
    static std::optional<std::string> weightShapeProblem(const Weights& weights,
                                                         const std::vector<int64_t>& counts);
    static std::optional<std::string> biasShapeProblem(const Weights& biases,
                                                       const std::vector<int64_t>& counts);

    void forward(const float* minibatch);
    void checkInferCount(size_t count) const;
    void restartMomentum();
    void updateAdjustedLearningRate();

    int64_t numLayers_;
    std::vector<int64_t> layerNodeCounts_;
    int64_t batchSize_;
    ActivationFunction::Hidden hiddenActivation_;
    ActivationFunction::Output outputActivation_;
    float learningRate_;
    float momentumFactor_;
    Cache cache_;
    float adjustedLearningRate_ = 0.0f;
    RandomUniform random_;
    // Set-by-set scratch for the output error and the hidden derivatives (batchSize x the
    // widest layer).
    std::vector<float> scratch_;
};

} // namespace qvx
