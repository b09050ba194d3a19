/*
 * Turns training and validation arrays into flat, paired minibatches, or throws. The nested form
 * goes through emptiness tests, a comparison of the input and label counts, and then a copy that
 * cuts or refuses data by the sizes of the first training minibatch. The flat form is moved in and
 * gets only the count comparison. A throw leaves no object behind, so a constructed dataset has
 * matching counts.
 */
#include "network/Dataset.h"

#include <algorithm>
#include <string>

namespace qvx {
namespace {

using Error = NeuralNetDataset::Error;

// Looks only at the first set of the first minibatch, because the constructor reads its sizes from
// there. Empty or short sets further on are caught in flatten.
void checkNotEmpty(const NeuralNetDataset::SetMinibatches& batches, const char* message) {
    if (batches.empty() || batches.front().empty() || batches.front().front().empty())
        throw Error(Error::Case::data, message);
}

// Flattens every minibatch to `sets` sets of `size` values. Short data would leave the flat
// minibatch with values nobody gave, so it is refused with the array's name and position.
NeuralNetDataset::Minibatches flatten(const NeuralNetDataset::SetMinibatches& batches,
                                      size_t sets, size_t size, const char* what) {
    NeuralNetDataset::Minibatches flat;
    flat.reserve(batches.size());
    for (size_t b = 0; b < batches.size(); ++b) {
        const auto& batch = batches[b];
        if (batch.size() < sets)
            throw Error(Error::Case::data,
                        std::string("Minibatch ") + std::to_string(b) + " of the " + what +
                            " holds " + std::to_string(batch.size()) +
                            " sets. Expected at least " + std::to_string(sets) + ".");
        std::vector<float> values(sets * size);
        for (size_t s = 0; s < sets; ++s) {
            if (batch[s].size() < size)
                throw Error(Error::Case::data,
                            std::string("Set ") + std::to_string(s) + " of minibatch " +
                                std::to_string(b) + " of the " + what + " holds " +
                                std::to_string(batch[s].size()) + " values. Expected at least " +
                                std::to_string(size) + ".");
            // With size 3, set 1 fills elements 3 to 5. Values past size are left behind.
            std::copy_n(batch[s].begin(), size, values.begin() + s * size);
        }
        flat.push_back(std::move(values));
    }
    return flat;
}

} // namespace

NeuralNetDataset::NeuralNetDataset(const SetMinibatches& trainInputs,
                                   const SetMinibatches& trainLabels,
                                   const SetMinibatches& validationInputs,
                                   const SetMinibatches& validationLabels) {
    checkNotEmpty(trainInputs, "The training data contains one or more empty sets.");
    checkNotEmpty(trainLabels, "The training labels contains one or more empty sets.");
    checkNotEmpty(validationInputs, "The validation data contains one or more empty sets.");
    checkNotEmpty(validationLabels, "The validation labels contains one or more empty sets.");
    // flatten sees one array at a time and cannot notice unequal pairing, so it has to be caught
    // here.
    if (trainInputs.size() != trainLabels.size() ||
        validationInputs.size() != validationLabels.size())
        throw Error(Error::Case::data, kCountMessage);

    // All four arrays are held to these sizes, so larger validation sets are cut and smaller ones
    // refused.
    const size_t sets = trainInputs.front().size();
    const size_t inputs = trainInputs.front().front().size();
    const size_t labels = trainLabels.front().front().size();
    trainInputs_ = flatten(trainInputs, sets, inputs, "training data");
    trainLabels_ = flatten(trainLabels, sets, labels, "training labels");
    validationInputs_ = flatten(validationInputs, sets, inputs, "validation data");
    validationLabels_ = flatten(validationLabels, sets, labels, "validation labels");
}

NeuralNetDataset::NeuralNetDataset(Minibatches trainInputs, Minibatches trainLabels,
                                   Minibatches validationInputs, Minibatches validationLabels)
    : trainInputs_(std::move(trainInputs)), trainLabels_(std::move(trainLabels)),
      validationInputs_(std::move(validationInputs)),
      validationLabels_(std::move(validationLabels)) {
    // Compares the members, because the parameters have already been moved from.
    if (trainInputs_.size() != trainLabels_.size() ||
        validationInputs_.size() != validationLabels_.size())
        throw Error(Error::Case::data, kCountMessage);
}

} // namespace qvx
