// Training and validation data of a network, as arrays of flat minibatches: set s of a
// minibatch occupies elements s x size ... s x size + size - 1, size being the input-layer
// count for inputs and the output-layer count for labels.
#pragma once

#include <vector>

#include "network/NetworkError.h"

namespace qvx {

class NeuralNetDataset {
public:
    using Error = DatasetError;
    using Minibatches = std::vector<std::vector<float>>;
    // Minibatch, then set, then value.
    using SetMinibatches = std::vector<std::vector<std::vector<float>>>;

    // From minibatches given as sets: every minibatch is flattened with the sizes of the first
    // training minibatch (B sets of I input values, L label values). Throws DatasetError when
    // an array is empty, when the paired counts differ, or when a minibatch holds fewer than B
    // sets or a set fewer values than I (inputs) or L (labels); longer ones are cut to size.
    NeuralNetDataset(const SetMinibatches& trainInputs, const SetMinibatches& trainLabels,
                     const SetMinibatches& validationInputs,
                     const SetMinibatches& validationLabels);

    // From minibatches already flat; only the paired counts are tested. The network checks
    // each minibatch's length when it runs it.
    NeuralNetDataset(Minibatches trainInputs, Minibatches trainLabels,
                     Minibatches validationInputs, Minibatches validationLabels);

    const Minibatches& trainInputs() const { return trainInputs_; }
    const Minibatches& trainLabels() const { return trainLabels_; }
    const Minibatches& validationInputs() const { return validationInputs_; }
    const Minibatches& validationLabels() const { return validationLabels_; }

    static constexpr const char* kCountMessage =
        "The number of input sets provided for training/validation must equal the number of "
        "label sets provided.";

private:
    Minibatches trainInputs_;
    Minibatches trainLabels_;
    Minibatches validationInputs_;
    Minibatches validationLabels_;
};

} // namespace qvx
