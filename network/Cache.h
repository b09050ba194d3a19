// The network's per-layer working arrays. Every field holds one entry per layer index
// l = 0 ... numLayers - 1; all are made at their final sizes when the network is made and keep
// them for its life, so training and inference never allocate per minibatch.
#pragma once

#include <cstdint>
#include <vector>

namespace qvx {

struct NeuralNetCache {
    using Layers = std::vector<std::vector<float>>;

    // Weights into layer l: 0 for l = 0, else n[l - 1] x n[l].
    std::vector<int64_t> layerWeightCounts;
    // Row-major n[l - 1] x n[l]: element i x n[l] + j is the weight from node i of layer l - 1
    // to node j of layer l. Entry 0 is empty.
    Layers layerWeights;
    Layers previousLayerWeights;      // the weights before the last update
    Layers newLayerWeights;           // scratch of the update; the new weights after it
    Layers layerWeightMomentumDeltas; // momentum term of the last update
    // n[l] biases of layer l; entry 0 is empty.
    Layers layerBiases;
    Layers previousLayerBiases;
    Layers newLayerBiases;
    Layers layerBiasMomentumDeltas;
    // batchSize x n[l], one row per set; layer 0 holds the inputs of the last forward pass.
    Layers layerOutputs;
    // After a training step: n[l] rows of batchSize columns, node by node.
    Layers layerOutputDerivatives;
    Layers layerErrors;
};

} // namespace qvx
