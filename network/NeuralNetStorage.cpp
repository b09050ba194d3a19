// Saving a network to its JSON file and making one again from such a file.
#include <cmath>
#include <iostream>
#include <string>

#include "network/NeuralNet.h"
#include "platform/foundation/Files.h"

namespace qvx {
namespace {

namespace names = activation_names;

// Only the name reaches the file. A custom function itself cannot be written, so hiddenFromName()
// cannot give it back.
const char* hiddenName(const NeuralNet::ActivationFunction::Hidden& a) {
    using Kind = NeuralNet::ActivationFunction::Hidden::Kind;
    switch (a.kind()) {
    case Kind::linear: return names::kLinear;
    case Kind::rectifiedLinear: return names::kReLU;
    case Kind::hyperbolicTangent: return names::kHyperbolicTangent;
    case Kind::sigmoid: return names::kSigmoid;
    case Kind::custom: return names::kCustom;
    }
    // Reached only for a kind outside the cases above, which is then stored as custom.
    return names::kCustom;
}

// Separate from hiddenName() because the two Kind types differ: softmax exists for the output
// layer alone.
const char* outputName(const NeuralNet::ActivationFunction::Output& a) {
    using Kind = NeuralNet::ActivationFunction::Output::Kind;
    switch (a.kind()) {
    case Kind::linear: return names::kLinear;
    case Kind::rectifiedLinear: return names::kReLU;
    case Kind::hyperbolicTangent: return names::kHyperbolicTangent;
    case Kind::sigmoid: return names::kSigmoid;
    case Kind::softmax: return names::kSoftmax;
    case Kind::custom: return names::kCustom;
    }
    return names::kCustom;
}

// Undoes hiddenName() for the built-in kinds by exact, case-sensitive comparison. Custom is the
// one name that does not come back as the kind that was saved.
NeuralNet::ActivationFunction::Hidden hiddenFromName(const std::string& name) {
    using Hidden = NeuralNet::ActivationFunction::Hidden;
    if (name == names::kLinear) return Hidden::linear();
    if (name == names::kReLU) return Hidden::rectifiedLinear();
    if (name == names::kHyperbolicTangent) return Hidden::hyperbolicTangent();
    if (name == names::kSigmoid) return Hidden::sigmoid();
    // A warning instead of an exception, so the weights stay loadable. The caller has to put the
    // real function back with setHiddenActivation() before using the network.
    if (name == names::kCustom) {
        std::cout << "NeuralNet warning: custom hidden layer activation function detected in "
                     "stored network. Defaulting to sigmoid activation. It is your "
                     "responsibility to reset the network's hidden layer activation to the "
                     "original function, or it is unlikely to perform correctly."
                  << std::endl;
        return Hidden::sigmoid();
    }
    throw NeuralNetError(NeuralNetError::Case::initialization,
                         "Unrecognized hidden layer activation function in file: " + name);
}

NeuralNet::ActivationFunction::Output outputFromName(const std::string& name) {
    using Output = NeuralNet::ActivationFunction::Output;
    if (name == names::kLinear) return Output::linear();
    if (name == names::kReLU) return Output::rectifiedLinear();
    if (name == names::kHyperbolicTangent) return Output::hyperbolicTangent();
    if (name == names::kSigmoid) return Output::sigmoid();
    if (name == names::kSoftmax) return Output::softmax();
    // Until setOutputActivation() is called, training such a network also takes the sigmoid branch
    // of computeGradient().
    if (name == names::kCustom) {
        std::cout << "NeuralNet warning: custom output activation function detected in stored "
                     "network. Defaulting to sigmoid activation. It is your responsibility to "
                     "reset the network's output activation to the original function, or it is "
                     "unlikely to perform correctly."
                  << std::endl;
        return Output::sigmoid();
    }
    throw NeuralNetError(NeuralNetError::Case::initialization,
                         "Unrecognized output activation function in file: " + name);
}

// JSON has no form for infinities and not-a-number (the writer would put null there), so a
// diverged network would be saved as a file that no load accepts.
bool allFinite(const NeuralNet::Weights& layers) {
    // An empty layer passes, as entry 0 must.
    for (const auto& layer : layers)
        for (float v : layer)
            if (!std::isfinite(v)) return false;
    return true;
}

} // namespace

// All values are checked before anything is encoded or written, so a refused save leaves an
// existing file as it was. The previous values and momentum deltas are not stored: training
// continued after a load starts without the momentum gathered before the save.
void NeuralNet::save(const std::filesystem::path& file) const {
    if (!std::isfinite(learningRate_) || !std::isfinite(momentumFactor_) ||
        !allFinite(cache_.layerWeights) || !allFinite(cache_.layerBiases))
        throw StoredNetworkError(StoredNetworkError::Case::write,
                                 "The network holds values that are not finite numbers; " +
                                     file.string() + " was not written.");
    NeuralNetFormat f;
    f.layerNodeCounts = layerNodeCounts_;
    f.momentum = momentumFactor_;
    f.learningRate = learningRate_;
    f.batchSize = batchSize_;
    f.hiddenActivation = hiddenName(hiddenActivation_);
    f.outputActivation = outputName(outputActivation_);
    f.weights = cache_.layerWeights;
    // Without its biases a reloaded network would answer differently from the saved one.
    f.biases = cache_.layerBiases;
    const std::string text = f.encode();
    std::string error;
    // A view into `text`, which therefore has to stay alive and unchanged until the write returns.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!files::writeAtomically(file, {bytes, text.size()}, &error))
        throw StoredNetworkError(StoredNetworkError::Case::write,
                                 "The network could not be saved to " + file.string() + ": " +
                                     error);
}

// Each stage throws its own error and the network is handed out only at the end, so a failed load
// leaves no half-built network behind.
std::unique_ptr<NeuralNet> NeuralNet::load(const std::filesystem::path& file) {
    const std::optional<Data> data = files::readFile(file);
    if (!data)
        throw StoredNetworkError(StoredNetworkError::Case::read,
                                 "The stored network cannot be read from " + file.string() + ".");
    NeuralNetFormat f = NeuralNetFormat::decode(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));

    // The names are resolved before the counts are looked at, so a file with both an unknown name
    // and bad counts reports the name.
    ActivationFunction::Hidden hidden = hiddenFromName(f.hiddenActivation);
    ActivationFunction::Output output = outputFromName(f.outputActivation);
    const Structure structure(std::move(f.layerNodeCounts), std::move(hidden), std::move(output),
                              f.batchSize, f.learningRate, f.momentum);
    // Weights passed here take the place of the random draw, and the constructor checks their
    // shape against the layer counts.
    auto net = std::make_unique<NeuralNet>(structure, std::move(f.weights));
    // The key is optional. A file without it gives a network whose biases keep their starting
    // value of 0. The counts come from the new network because those in `f` were moved away above.
    if (f.biases) {
        if (auto problem = biasShapeProblem(*f.biases, net->layerNodeCounts_))
            throw Error(Error::Case::initialization, *problem);
        net->cache_.layerBiases = std::move(*f.biases);
        // Momentum is the difference between current and previous values, so the loaded biases
        // must not look like a training step. A bias of 0.5 against a previous 0 with factor 0.9
        // would add 0.45 to the first update.
        net->restartMomentum();
    }
    return net;
}

} // namespace qvx
