// The stored form of a network: one JSON object with the layer counts, the two rates, the
// batch size, the activation kinds by name, the weights and the biases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/NetworkError.h"

namespace qvx {

// Activation names in stored networks, compared exactly.
namespace activation_names {
inline constexpr const char* kLinear = "linear";
inline constexpr const char* kReLU = "ReLU";
inline constexpr const char* kHyperbolicTangent = "hyperbolicTangent";
inline constexpr const char* kSigmoid = "sigmoid";
inline constexpr const char* kSoftmax = "softmax";
inline constexpr const char* kCustom = "custom";
} // namespace activation_names

struct NeuralNetFormat {
    // The keys every stored network holds, in field order.
    enum class CodingKeys {
        layerNodeCounts,
        momentum,
        learningRate,
        batchSize,
        hiddenActivation,
        outputActivation,
        weights
    };
    static const char* keyName(CodingKeys key);
    // Added later than the others, so files without it stay readable (their biases are 0).
    static constexpr const char* kBiasesKey = "biases";

    std::vector<int64_t> layerNodeCounts;
    float momentum = 0.0f;
    float learningRate = 0.0f;
    int64_t batchSize = 0;
    std::string hiddenActivation;
    std::string outputActivation;
    std::vector<std::vector<float>> weights;
    std::optional<std::vector<std::vector<float>>> biases;

    // Compact JSON; every float is written in the shortest form that reads back to the same
    // 32-bit value.
    std::string encode() const;
    // Throws StoredNetworkError::Case::decode for malformed JSON, a missing key, a value of
    // the wrong type or a number that does not fit its field. Keys it does not know are
    // ignored. Shapes are not compared with the layer counts here; the network does that.
    static NeuralNetFormat decode(std::string_view json);
};

} // namespace qvx
