// Training: backpropagation with momentum over one minibatch, and the epoch loop.
#include <Eigen/Core>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "network/NeuralNet.h"

namespace qvx {
namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ColMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;
using RowMap = Eigen::Map<RowMatrix>;
using ConstRowMap = Eigen::Map<const RowMatrix>;
using ColMap = Eigen::Map<ColMatrix>;
using ArrayMap = Eigen::Map<Eigen::ArrayXf>;
using ConstArrayMap = Eigen::Map<const Eigen::ArrayXf>;

// Heavy-ball momentum: W <- W - eta G + mu (W - W_previous). `step` holds G on entry and the
// new values on return; `previous` takes the values before the update.
void applyUpdate(std::vector<float>& values, std::vector<float>& previous,
                 std::vector<float>& step, std::vector<float>& momentum, float eta, float mu) {
    // All four arrays must have the length of `values`, since the maps take their size from it
    // without a check.
    const Eigen::Index n = static_cast<Eigen::Index>(values.size());
    ArrayMap w(values.data(), n), p(previous.data(), n), s(step.data(), n), m(momentum.data(), n);
    // The order of these four lines matters: the delta needs the old `previous`, and `previous`
    // needs the old values. With w = 1, p = 0.8, G = 0.5, eta = 0.1 and mu = 0.5, m is 0.1 and s
    // is 1 - (0.05 - 0.1) = 1.05; then p becomes 1 and w 1.05.
    m = (w - p) * mu;
    s = w - (s * eta - m);
    p = w;
    w = s;
}

} // namespace

// The built-in derivatives are written in terms of the output o, not the sum that went into the
// activation, so the outputs of the forward pass are enough. They work value by value and do not
// depend on the layout; rows and columns matter only to a custom gradient.
void NeuralNet::computeGradient(const ActivationFunction::Output& outputActivation,
                                std::span<const float> outputs, std::span<const float> labels,
                                std::span<float> gradient, int64_t rows, int64_t columns) {
    int64_t n = 0;
    // The tests rely on short-circuiting: n is compared with the sizes only once the product is
    // known not to overflow. Longer arrays are accepted and their tail is ignored by the built-in
    // kinds.
    if (rows < 0 || columns < 0 || __builtin_mul_overflow(rows, columns, &n) ||
        static_cast<int64_t>(outputs.size()) < n || static_cast<int64_t>(labels.size()) < n ||
        static_cast<int64_t>(gradient.size()) < n)
        throw std::invalid_argument("computeGradient: arrays shorter than rows x columns");
    ConstArrayMap o(outputs.data(), n), y(labels.data(), n);
    ArrayMap e(gradient.data(), n);
    using Kind = ActivationFunction::Output::Kind;
    switch (outputActivation.kind()) {
    // The sigmoid derivative is o(1 - o). For o = 0.8 and y = 1 the error is 0.8 x 0.2 x -0.2 =
    // -0.032.
    case Kind::sigmoid: e = o * (1.0f - o) * (o - y); break;
    // No derivative factor: o - y is already the gradient of the cross-entropy with respect to the
    // softmax inputs.
    case Kind::softmax: e = o - y; break;
    case Kind::linear: e = o - y; break;
    // An output of exactly 0 is taken as the flat side with derivative 0, so that node passes no
    // error back for this set; elsewhere the derivative is 1.
    case Kind::rectifiedLinear: e = (o == 0.0f).select(0.0f, o - y); break;
    case Kind::hyperbolicTangent: e = (o - y) * (1.0f - o.square()); break;
    // A custom output without a gradient yields zero error, so a training step then moves weights
    // and biases by momentum alone.
    case Kind::custom:
        if (outputActivation.gradient())
            outputActivation.gradient()(outputs, labels, gradient, rows, columns);
        else
            e.setZero();
        break;
    }
}

// Works on the layer outputs that the last forward() left in the cache, where entry 0 holds the
// inputs. First the errors of all layers are computed from the output backwards, then all weights
// and biases are updated. The label count is checked before the cache is touched.
void NeuralNet::backpropagate(std::span<const float> labels) {
    const auto& n = layerNodeCounts_;
    const int64_t L = numLayers_ - 1;
    const Eigen::Index B = batchSize_;
    const int64_t expected = n[L] * B;
    if (static_cast<int64_t>(labels.size()) != expected)
        throw Error(Error::Case::train,
                    "Incorrect number of labels provided: " + std::to_string(labels.size()) +
                        ". Expected: " + std::to_string(expected) +
                        ". The total number of labels must exactly match the network's output "
                        "size times its batch size.");
    auto& c = cache_;

    // Output error, set by set, then node by node: errors and derivatives are kept as n[l]
    // rows of B columns, which is the memory of a column-major B x n[l] matrix.
    std::span<float> gradient(scratch_.data(), static_cast<size_t>(expected));
    computeGradient(outputActivation_, c.layerOutputs[L], labels, gradient, B, n[L]);
    // Copies between the two layouts, which is a transposition in memory. With B = 2 and three
    // outputs, a1 a2 a3 b1 b2 b3 becomes a1 b1 a2 b2 a3 b3.
    ColMap(c.layerErrors[L].data(), B, n[L]) = ConstRowMap(gradient.data(), B, n[L]);

    // Runs backwards because each layer's error needs that of the layer after it. It stops at 1,
    // since the inputs have no error, and does not run at all without hidden layers.
    for (int64_t l = L - 1; l >= 1; --l) {
        RowMap errors(c.layerErrors[l].data(), n[l], B);
        // (n[l] x n[l + 1]) times (n[l + 1] x B) gives n[l] x B. The target is neither factor,
        // which noalias() requires, as it lets Eigen write the product without a temporary.
        errors.noalias() = ConstRowMap(c.layerWeights[l + 1].data(), n[l], n[l + 1]) *
                           ConstRowMap(c.layerErrors[l + 1].data(), n[l + 1], B);
        // The scratch array is free again here: the output gradient, or the derivative of the
        // layer handled before, has already been copied into the cache.
        std::span<float> derivative(scratch_.data(), static_cast<size_t>(B * n[l]));
        hiddenActivation_.computeDerivative(c.layerOutputs[l], derivative, B, n[l]);
        ColMap(c.layerOutputDerivatives[l].data(), B, n[l]) =
            ConstRowMap(derivative.data(), B, n[l]);
        // The chain rule, value by value. It is correct only because errors and derivatives now
        // share the same node-by-node layout.
        ArrayMap(c.layerErrors[l].data(), B * n[l]) *=
            ConstArrayMap(c.layerOutputDerivatives[l].data(), B * n[l]);
    }

    // This rate already contains the division by the batch size, so the gradients below stay plain
    // sums. A rate of 0.1 with momentum 0.9 and a batch of 10 gives 0.001.
    const float eta = adjustedLearningRate_;
    const float mu = momentumFactor_;
    // Kept apart from the loop above: updating a layer's weights earlier would make the error of
    // the layer below it use the new weights instead of those of the forward pass.
    for (int64_t l = 1; l <= L; ++l) {
        ConstRowMap errors(c.layerErrors[l].data(), n[l], B);
        // The gradient summed over the minibatch, in the weight layout: inputs^T x errors^T.
        RowMap(c.newLayerWeights[l].data(), n[l - 1], n[l]).noalias() =
            ConstRowMap(c.layerOutputs[l - 1].data(), B, n[l - 1]).transpose() *
            errors.transpose();
        // newLayerWeights goes in as the gradient and comes out holding the same values as the
        // updated weights.
        applyUpdate(c.layerWeights[l], c.previousLayerWeights[l], c.newLayerWeights[l],
                    c.layerWeightMomentumDeltas[l], eta, mu);

        // A bias acts like a weight on a constant input of 1, so its gradient is the node's error
        // summed over the sets.
        Eigen::Map<Eigen::VectorXf>(c.newLayerBiases[l].data(), n[l]) = errors.rowwise().sum();
        applyUpdate(c.layerBiases[l], c.previousLayerBiases[l], c.newLayerBiases[l],
                    c.layerBiasMomentumDeltas[l], eta, mu);
    }
}

// Flattens the sets into one array and checks each of them on the way, so a short set throws
// before any weight changes.
void NeuralNet::backpropagateSets(const Sets& labelSets) {
    if (static_cast<int64_t>(labelSets.size()) != batchSize_)
        throw Error(Error::Case::train,
                    "Incorrect number of label sets provided: " +
                        std::to_string(labelSets.size()) + ". Expected: " +
                        std::to_string(batchSize_) +
                        ". The number of sets in a minibatch must exactly match the network's "
                        "batch size.");
    const size_t outputs = static_cast<size_t>(layerNodeCounts_.back());
    std::vector<float> labels;
    labels.reserve(labelSets.size() * outputs);
    for (size_t s = 0; s < labelSets.size(); ++s) {
        if (labelSets[s].size() < outputs)
            throw Error(Error::Case::train,
                        "Label set " + std::to_string(s) + " holds " +
                            std::to_string(labelSets[s].size()) + " values. Expected at least: " +
                            std::to_string(outputs) + ".");
        // Values beyond the output size are dropped: with two outputs, a set of 0, 1, 9
        // contributes 0 and 1.
        labels.insert(labels.end(), labelSets[s].begin(), labelSets[s].begin() + outputs);
    }
    backpropagate(labels);
}

float NeuralNet::train(const Dataset& data, int64_t maxEpochs, float errorThreshold,
                       const ErrorFunction& errorFunction, const EpochCallback& epochCallback) {
    // Written as a negation so that a threshold that is not a number is refused too.
    if (!(errorThreshold > 0.0f))
        throw Error(Error::Case::train, "Training error threshold must be greater than zero.");
    const auto& validationInputs = data.validationInputs();
    const auto& validationLabels = data.validationLabels();
    // The validation outputs are gathered into one array sized by the labels, so every
    // validation minibatch must be complete and paired before anything runs.
    if (validationInputs.size() != validationLabels.size())
        throw Error(Error::Case::train,
                    "The validation data hold " + std::to_string(validationInputs.size()) +
                        " input minibatches and " + std::to_string(validationLabels.size()) +
                        " label minibatches. The two counts must be equal.");
    const size_t inputsPerBatch = static_cast<size_t>(layerNodeCounts_[0] * batchSize_);
    const size_t outputsPerBatch = static_cast<size_t>(layerNodeCounts_.back() * batchSize_);
    for (size_t i = 0; i < validationInputs.size(); ++i) {
        if (validationInputs[i].size() != inputsPerBatch ||
            validationLabels[i].size() != outputsPerBatch)
            throw Error(Error::Case::train,
                        "Validation minibatch " + std::to_string(i) + " holds " +
                            std::to_string(validationInputs[i].size()) + " inputs and " +
                            std::to_string(validationLabels[i].size()) +
                            " labels. Expected: " + std::to_string(inputsPerBatch) + " and " +
                            std::to_string(outputsPerBatch) + ".");
    }

    std::vector<float> labels;
    labels.reserve(outputsPerBatch * validationLabels.size());
    for (const auto& batch : validationLabels) labels.insert(labels.end(), batch.begin(), batch.end());
    std::vector<float> outputs(labels.size(), 0.0f);

    // Surplus minibatches without a partner are skipped: five input and four label minibatches
    // give four steps per epoch.
    const size_t steps = std::min(data.trainInputs().size(), data.trainLabels().size());
    // One row per validation set, so three minibatches of eight sets give 24 rows.
    const int64_t rows = batchSize_ * static_cast<int64_t>(validationLabels.size());
    // Only the returns at the end of the body, or an exception, leave this loop.
    for (int64_t epoch = 1;; ++epoch) {
        for (size_t i = 0; i < steps; ++i) {
            const auto& inputs = data.trainInputs()[i];
            // forward() takes a bare pointer and cannot see the length. Training minibatches are
            // checked here step by step, unlike the validation data, so a bad one throws after
            // earlier steps have changed the weights.
            checkInferCount(inputs.size());
            forward(inputs.data());
            backpropagate(data.trainLabels()[i]);
        }
        for (size_t i = 0; i < validationInputs.size(); ++i) {
            // Validation overwrites the cached outputs, which does no harm between epochs because
            // each training step runs its own forward pass first.
            forward(validationInputs[i].data());
            std::copy(cache_.layerOutputs.back().begin(), cache_.layerOutputs.back().end(),
                      outputs.begin() + static_cast<std::ptrdiff_t>(i * outputsPerBatch));
        }
        const float error =
            computeError(errorFunction, outputs, labels, rows, layerNodeCounts_.back());
        // The callback comes before the other two tests, so it also hears about the final epoch.
        // An error that is not a number never falls below the threshold, leaving the callback or
        // maxEpochs to end the run.
        if (epochCallback && !epochCallback(epoch, error)) return error;
        if (error < errorThreshold) return error;
        // Epochs count up from 1, so a limit of 0 or less is never met.
        if (epoch == maxEpochs) return error;
    }
}

} // namespace qvx
