// The network's face for the rest of the app: plain arrays of numbers in and out, the training
// settings fixed, and no error passed on. Every failure is printed to standard output and
// answered with a neutral result that cannot be mistaken for success: an object without a
// network, not-a-number instead of an error value, nullopt instead of outputs, false from a
// save.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/NeuralNet.h"

namespace qvx {

class network {
public:
    using Minibatches = std::vector<std::vector<float>>;
    using Sets = std::vector<std::vector<float>>;
    using EpochBlock = std::function<bool(int64_t epoch, float error)>;

    static constexpr int64_t kDefaultMaxEpochs = 20000;
    static constexpr float kErrorThreshold = 0.001f;

    // A network of the given layer counts: sigmoid hidden layers, softmax output, batch size 1,
    // learning rate 0.0005, momentum 0.0005, drawn weights. Bad counts leave it without one.
    static network initWithSizes_(const std::vector<int64_t>& sizes);
    // The network stored at a file URL (or an absolute path); without one when the URL names
    // no local file or the file cannot be loaded.
    static network initWithUrl_(const std::string& url);

    const std::optional<NeuralNet::Structure>& structure() const { return structure_; }
    // Shared: the wrapped network has reference semantics, like the object it stands for.
    const std::shared_ptr<NeuralNet>& nn() const { return nn_; }
    void setNn(std::shared_ptr<NeuralNet> nn) { nn_ = std::move(nn); }
    int64_t maxEpochs() const { return maxEpochs_; }
    void setMaxEpochs(int64_t epochs) { maxEpochs_ = epochs; }

    // Saves the network to the file the URL names and prints the URL; false (and nothing
    // written) without a network, for a URL that names no local file, or when the save fails.
    bool EncodeWithURL_(const std::string& url);

    // Trains on flat minibatches until the cross-entropy validation error falls below 0.001,
    // the block answers false or maxEpochs is reached; answers the last error, or not-a-number
    // when training could not run or failed.
    float trainWithTrainInputs_(const Minibatches& trainInputs, const Minibatches& trainLabels,
                                const Minibatches& validationInputs,
                                const Minibatches& validationLabels,
                                const EpochBlock& epochCallback = {});

    // One output set per batch slot, or nullopt when inference cannot run.
    std::optional<Sets> inferWithInputs_(const Sets& inputs);

    // One pass of training over the paired minibatches, then the mean over the test
    // minibatches of their mean squared error; not-a-number when anything fails or there is
    // nothing complete to test.
    float trainEpochAndTest(const Minibatches& trainInputs, const Minibatches& trainLabels,
                            const Minibatches& testInputs, const Minibatches& testLabels);

private:
    network() = default;

    std::optional<NeuralNet::Structure> structure_;
    std::shared_ptr<NeuralNet> nn_;
    int64_t maxEpochs_ = kDefaultMaxEpochs;
};

} // namespace qvx
