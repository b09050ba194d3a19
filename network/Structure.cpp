/*
 * Takes the settings into the members first and tests them in the constructor body, so a failed
 * test leaves by exception and no object comes into being.
 */
#include "network/Structure.h"

#include <string>

namespace qvx {

// Members are initialised in the order the class declares them, so numLayers_ reads the size while
// the parameter is still full. Declared after layerNodeCounts_, it would read a vector already
// moved from.
NeuralNetStructure::NeuralNetStructure(std::vector<int64_t> layerNodeCounts,
                                       NeuralNetHiddenActivation hiddenActivation,
                                       NeuralNetOutputActivation outputActivation,
                                       int64_t batchSize, float learningRate,
                                       float momentumFactor)
    : numLayers_(static_cast<int64_t>(layerNodeCounts.size())),
      layerNodeCounts_(std::move(layerNodeCounts)), hiddenActivation_(std::move(hiddenActivation)),
      outputActivation_(std::move(outputActivation)), batchSize_(batchSize),
      learningRate_(learningRate), momentumFactor_(momentumFactor) {
    // The tests read the members, because the vector parameter has been moved from by now.
    if (layerNodeCounts_.size() < 2)
        throw Error(Error::Case::initialize,
                    "The network must contain a minimum of two layers (input + output).");
    for (int64_t count : layerNodeCounts_)
        if (count < 1)
            throw Error(Error::Case::initialize,
                        "Each network layer must contain one or more nodes.");
    if (batchSize_ < 1)
        throw Error(Error::Case::initialize,
                    "The batch size must be one or more sets. Given: " +
                        std::to_string(batchSize_) + ".");
}

} // namespace qvx
