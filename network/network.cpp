/*
 * Wraps a shared NeuralNet so that failures become printed lines and neutral results. The two
 * factories start from an empty object and fill it inside guarded(), so a failure there still
 * gives back an object, with nn_ null. The saving, training and inference methods test nn_ before
 * they use it and then run the real work inside guarded() too. URLs go through pathOrPrint(),
 * which reports a bad one itself.
 */
#include "network/network.h"

#include <iostream>
#include <limits>

#include "network/FileURL.h"

namespace qvx {
namespace {

// Marks a failed run; it compares unequal even to itself, so a caller has to test for it with
// std::isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void print(const std::string& line) { std::cout << line << std::endl; }

// Runs body; any failure is printed and answered with `failed`.
template <typename Result, typename Body>
Result guarded(Result failed, Body&& body) {
    // The type of `failed` fixes Result, so what body returns is converted to it. The NetworkError
    // handler stands first so that describe() supplies its text; what() serves other standard
    // exceptions.
    try {
        return body();
    } catch (const NetworkError& e) {
        print(e.describe());
    } catch (const std::exception& e) {
        print(std::string("network error: ") + e.what());
    }
    return failed;
}

std::optional<std::filesystem::path> pathOrPrint(const std::string& url) {
    std::string why;
    auto path = filePathFromURL(url, &why);
    if (!path) print("network error: " + why);
    return path;
}

} // namespace

network network::initWithSizes_(const std::vector<int64_t>& sizes) {
    network object;
    guarded(false, [&] {
        NeuralNet::Structure structure(sizes, NeuralNet::ActivationFunction::Hidden::sigmoid(),
                                       NeuralNet::ActivationFunction::Output::softmax(), 1,
                                       0.0005f, 0.0005f);
        // Both members are assigned after the network has been built, so bad sizes leave
        // structure_ and nn_ empty together. The constructor gets structure as an lvalue, which
        // leaves it usable for the move that follows.
        auto nn = std::make_shared<NeuralNet>(structure);
        object.structure_ = std::move(structure);
        object.nn_ = std::move(nn);
        return true;
    });
    return object;
}

network network::initWithUrl_(const std::string& url) {
    network object;
    if (auto path = pathOrPrint(url)) {
        guarded(false, [&] {
            // structure_ stays empty here even when loading succeeds, so structure() cannot tell
            // whether there is a network; nn() can.
            object.nn_ = NeuralNet::load(*path);
            return true;
        });
    }
    return object;
}

bool network::EncodeWithURL_(const std::string& url) {
    const auto path = pathOrPrint(url);
    if (!path) return false;
    if (!nn_) {
        print("network error: there is no network to save; nothing was written to " + url);
        return false;
    }
    const bool saved = guarded(false, [&] {
        nn_->save(*path);
        return true;
    });
    if (saved) print(url);
    return saved;
}

float network::trainWithTrainInputs_(const Minibatches& trainInputs,
                                     const Minibatches& trainLabels,
                                     const Minibatches& validationInputs,
                                     const Minibatches& validationLabels,
                                     const EpochBlock& epochCallback) {
    if (!nn_) {
        print("network error: there is no network to train.");
        return kNaN;
    }
    return guarded(kNaN, [&] {
        const NeuralNet::Dataset data(trainInputs, trainLabels, validationInputs,
                                      validationLabels);
        NeuralNet::EpochCallback callback;
        // The wrapper is made only for a block that is set, since calling an empty std::function
        // throws.
        if (epochCallback)
            callback = [&](int64_t epoch, float error) { return epochCallback(epoch, error); };
        return nn_->train(data, maxEpochs_, kErrorThreshold,
                          NeuralNet::ErrorFunction::crossEntropy(), callback);
    });
}

std::optional<network::Sets> network::inferWithInputs_(const Sets& inputs) {
    if (!nn_) {
        print("network error: there is no network to run.");
        return std::nullopt;
    }
    return guarded(std::optional<Sets>(),
                   [&] { return std::optional<Sets>(nn_->inferSets(inputs)); });
}

float network::trainEpochAndTest(const Minibatches& trainInputs, const Minibatches& trainLabels,
                                 const Minibatches& testInputs, const Minibatches& testLabels) {
    if (!nn_) {
        print("network error: there is no network to train.");
        return kNaN;
    }
    // This runs before training so that unusable test data leave the weights as they were. It also
    // keeps the divisor at the end above zero.
    if (testInputs.empty() || testInputs.size() != testLabels.size()) {
        print("network error: the test data hold " + std::to_string(testInputs.size()) +
              " input minibatches and " + std::to_string(testLabels.size()) +
              " label minibatches; at least one pair is needed and the counts must be equal.");
        return kNaN;
    }
    return guarded(kNaN, [&] {
        const size_t steps = std::min(trainInputs.size(), trainLabels.size());
        for (size_t i = 0; i < steps; ++i) {
            // backpropagate receives labels alone, so it depends on the infer call just before it
            // for the matching inputs; the two must stay in this order.
            nn_->infer(trainInputs[i]);
            nn_->backpropagate(trainLabels[i]);
        }
        float total = 0.0f;
        for (size_t i = 0; i < testInputs.size(); ++i) {
            const std::vector<float> outputs = nn_->infer(testInputs[i]);
            // A mismatch throws to guarded(), so the answer is not-a-number, but the training
            // steps above have already been made and are not undone.
            if (testLabels[i].size() != outputs.size())
                throw NeuralNetError(NeuralNetError::Case::inference,
                                     "Test label minibatch " + std::to_string(i) + " holds " +
                                         std::to_string(testLabels[i].size()) +
                                         " values. Expected: " + std::to_string(outputs.size()) +
                                         ".");
            total += computeError(NeuralNet::ErrorFunction::meanSquared(), outputs,
                                  testLabels[i], 0, 0);
        }
        return total / static_cast<float>(testInputs.size());
    });
}

} // namespace qvx
