// The shape and settings of a network before it exists: node counts per layer, activation
// kinds, batch size and the two rates. Made only through its checking initialiser, so every
// structure in hand describes a network that can be built.
#pragma once

#include <cstdint>
#include <vector>

#include "network/ActivationFunction.h"
#include "network/NetworkError.h"

namespace qvx {

class NeuralNetStructure {
public:
    using Error = StructureError;

    // Throws StructureError::Case::initialize when fewer than two layers are given, when a
    // layer has no node, or when the batch size is below 1 (a network cannot size its working
    // arrays for such a batch). The rates are stored without a test.
    NeuralNetStructure(std::vector<int64_t> layerNodeCounts,
                       NeuralNetHiddenActivation hiddenActivation,
                       NeuralNetOutputActivation outputActivation, int64_t batchSize,
                       float learningRate, float momentumFactor);

    int64_t numLayers() const { return numLayers_; }
    const std::vector<int64_t>& layerNodeCounts() const { return layerNodeCounts_; }
    const NeuralNetHiddenActivation& hiddenActivation() const { return hiddenActivation_; }
    const NeuralNetOutputActivation& outputActivation() const { return outputActivation_; }
    int64_t batchSize() const { return batchSize_; }
    float learningRate() const { return learningRate_; }
    float momentumFactor() const { return momentumFactor_; }

private:
    int64_t numLayers_;
    std::vector<int64_t> layerNodeCounts_;
    NeuralNetHiddenActivation hiddenActivation_;
    NeuralNetOutputActivation outputActivation_;
    int64_t batchSize_;
    float learningRate_;
    float momentumFactor_;
};

} // namespace qvx
