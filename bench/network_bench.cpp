// Training throughput of a 784-128-10 network (sigmoid layers, squared-error gradient,
// minibatches of 64, one thread) on 9,984 generated samples (156 full minibatches of the
// 10,000), against FANN training the same layers on the same samples and against a plain
// Eigen loop doing the same arithmetic as ours. One iteration is one epoch; the counters give
// samples per second.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "network/NeuralNet.h"

#if defined(QVX_HAVE_FANN)
#include <floatfann.h>
#endif

namespace {

constexpr int kInputs = 784;
constexpr int kHidden = 128;
constexpr int kOutputs = 10;
constexpr int kBatch = 64;
constexpr int kSamplesGenerated = 10000;
// Integer division drops the remainder: 10000 / 64 gives 156, so kSamples is 156 * 64 = 9984 and
// the last 16 generated samples are never read.
constexpr int kBatches = kSamplesGenerated / kBatch;
constexpr int kSamples = kBatches * kBatch;
constexpr float kRate = 0.1f;
constexpr float kMomentum = 0.9f;

struct Samples {
    std::vector<float> inputs; // kSamplesGenerated x kInputs, set after set
    std::vector<float> labels; // one-hot, kSamplesGenerated x kOutputs
};

// Built on the first call and kept for the process. The fixed seed gives the same values each run,
// and callers fetch the samples before their timed loop, so generation is not measured.
const Samples& samples() {
    static const Samples s = [] {
        Samples out;
        std::mt19937 engine(2024);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        std::uniform_int_distribution<int> label(0, kOutputs - 1);
        out.inputs.resize(size_t{kSamplesGenerated} * kInputs);
        for (float& v : out.inputs) v = value(engine);
        out.labels.assign(size_t{kSamplesGenerated} * kOutputs, 0.0f);
        // Sets one 1 per row of ten: sample 2 with label 7 writes index 2 * 10 + 7 = 27.
        for (int i = 0; i < kSamplesGenerated; ++i) out.labels[size_t(i) * kOutputs + label(engine)] = 1;
        return out;
    }();
    return s;
}

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kSamples);
    // The library multiplies this count by the iterations and divides by the elapsed time, so it
    // holds only while one iteration trains on exactly kSamples samples.
    state.counters["samples/s"] =
        benchmark::Counter(double(kSamples), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_network_train(benchmark::State& state) {
    using qvx::NeuralNet;
    Eigen::setNbThreads(1);
    const Samples& s = samples();
    // Built once outside the loop, so the weights carry on from epoch to epoch and construction is
    // not timed.
    NeuralNet net(NeuralNet::Structure({kInputs, kHidden, kOutputs},
                                       NeuralNet::ActivationFunction::Hidden::sigmoid(),
                                       NeuralNet::ActivationFunction::Output::sigmoid(), kBatch,
                                       kRate, kMomentum));
    for (auto _ : state) {
        for (int b = 0; b < kBatches; ++b) {
            // The same forward pass and step the epoch loop runs, minus its validation.
            net.infer(std::span<const float>(s.inputs.data() + size_t(b) * kBatch * kInputs,
                                             size_t(kBatch) * kInputs));
            // Only the labels are passed here, so this step relies on the state left by the infer
            // call just before it; the two must stay paired, on the same b.
            net.backpropagate(std::span<const float>(
                s.labels.data() + size_t(b) * kBatch * kOutputs, size_t(kBatch) * kOutputs));
        }
        benchmark::DoNotOptimize(net.currentWeights()[2].data());
    }
    setCounters(state);
}

// The same arithmetic written the plain way, column-major, one minibatch a step.
void BM_eigen_train(benchmark::State& state) {
    Eigen::setNbThreads(1);
    using Matrix = Eigen::MatrixXf;
    const Samples& s = samples();
    std::mt19937 engine(1);
    std::uniform_real_distribution<float> draw(-0.1f, 0.1f);
    // Random hidden weights make the hidden units differ. The output weights start at zero, so in
    // the first minibatch e1 is zero and w1 stays put; w2 moves, and w1 starts learning from the
    // second minibatch.
    Matrix w1 = Matrix::NullaryExpr(kInputs, kHidden, [&] { return draw(engine); });
    Matrix w2 = Matrix::Zero(kHidden, kOutputs);
    Eigen::RowVectorXf b1 = Eigen::RowVectorXf::Zero(kHidden), b2 = Eigen::RowVectorXf::Zero(kOutputs);
    // Previous values start equal to the current ones, which makes the first momentum term zero.
    Matrix w1Prev = w1, w2Prev = w2;
    Eigen::RowVectorXf b1Prev = b1, b2Prev = b2;
    Matrix h(kBatch, kHidden), o(kBatch, kOutputs), e2(kBatch, kOutputs), e1(kBatch, kHidden);
    Matrix g1(kInputs, kHidden), g2(kHidden, kOutputs);
    // The gradients below are sums over the minibatch, so dividing by kBatch turns them into
    // means. The factor 1 - kMomentum offsets momentum's build-up, which multiplies a steady
    // gradient by 1 / (1 - 0.9) = 10. Here eta is 0.1 * 0.1 / 64 = 0.00015625.
    const float eta = kRate * (1 - kMomentum) / kBatch;
    using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // Gradient step plus a share of the last move. With w = 0.5, prev = 0.4 and eta * g = 0.02,
    // next is 0.5 - 0.02 + 0.9 * 0.1 = 0.57. The eval() is needed because auto would otherwise
    // hold an unevaluated expression that reads w and prev after they are overwritten.
    auto step = [&](auto& w, auto& prev, const auto& g) {
        auto next = (w.array() - eta * g.array() + kMomentum * (w.array() - prev.array())).eval();
        prev = w;
        w = next.matrix();
    };
    for (auto _ : state) {
        for (int b = 0; b < kBatches; ++b) {
            // Views the stored samples in place, without a copy. The map must be row-major because
            // samples lie one after another, although Matrix is column-major.
            Eigen::Map<const RowMajor> x(s.inputs.data() + size_t(b) * kBatch * kInputs, kBatch, kInputs);
            Eigen::Map<const RowMajor> y(s.labels.data() + size_t(b) * kBatch * kOutputs, kBatch, kOutputs);
            h.noalias() = x * w1;
            // Writing h from itself is fine here, since each coefficient depends only on its own
            // old value; the product above needs a separate destination for noalias().
            h = (1.0f / ((-(h.rowwise() + b1).array()).exp() + 1.0f)).matrix();
            o.noalias() = h * w2;
            o = (1.0f / ((-(o.rowwise() + b2).array()).exp() + 1.0f)).matrix();
            // Squared-error gradient times the sigmoid's slope. An output of 0.5 gives 0.25 * (0.5
            // - 1) = -0.125 for the labelled class and 0.125 for the others.
            e2 = (o.array() * (1.0f - o.array()) * (o - y).array()).matrix();
            // Must run before w2 is stepped, so that the error goes back through the weights the
            // forward pass used.
            e1.noalias() = e2 * w2.transpose();
            e1 = (e1.array() * h.array() * (1.0f - h.array())).matrix();
            g2.noalias() = h.transpose() * e2;
            g1.noalias() = x.transpose() * e1;
            step(w2, w2Prev, g2);
            step(w1, w1Prev, g1);
            // A bias acts as a weight on a constant input of 1, so its gradient is the column sum
            // of the errors.
            Eigen::RowVectorXf gb2 = e2.colwise().sum(), gb1 = e1.colwise().sum();
            step(b2, b2Prev, gb2);
            step(b1, b1Prev, gb1);
        }
        benchmark::DoNotOptimize(w2.data());
    }
    setCounters(state);
}

#if defined(QVX_HAVE_FANN)
// Copies the first kSamples samples into FANN's own per-sample rows, so it trains on the same set
// as the others, and frees them when destroyed.
struct FannData {
    fann_train_data* data;
    FannData() : data(fann_create_train(kSamples, kInputs, kOutputs)) {
        const Samples& s = samples();
        for (int i = 0; i < kSamples; ++i) {
            std::copy_n(s.inputs.data() + size_t(i) * kInputs, kInputs, data->input[i]);
            std::copy_n(s.labels.data() + size_t(i) * kOutputs, kOutputs, data->output[i]);
        }
    }
    ~FannData() { fann_destroy_train(data); }
};

// FANN has no minibatch: incremental training updates after every sample, batch training
// once an epoch; both run the forward and backward pass sample by sample.
void fannTrain(benchmark::State& state, fann_train_enum algorithm) {
    // Shared by both algorithms and all repetitions, so the copy is made once and outside the
    // timed loop.
    static FannData data;
    // The leading 3 counts the layer sizes that follow, input layer included; the call is
    // variadic, so the two must agree.
    fann* ann = fann_create_standard(3, kInputs, kHidden, kOutputs);
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_train_error_function(ann, FANN_ERRORFUNC_LINEAR);
    fann_set_training_algorithm(ann, algorithm);
    fann_set_learning_rate(ann, kRate);
    fann_set_learning_momentum(ann, kMomentum);
    fann_randomize_weights(ann, -0.1f, 0.1f);
    for (auto _ : state) benchmark::DoNotOptimize(fann_train_epoch(ann, data.data));
    fann_destroy(ann);
    setCounters(state);
}
void BM_fann_train_incremental(benchmark::State& state) { fannTrain(state, FANN_TRAIN_INCREMENTAL); }
void BM_fann_train_batch(benchmark::State& state) { fannTrain(state, FANN_TRAIN_BATCH); }
BENCHMARK(BM_fann_train_incremental)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_fann_train_batch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

// The repetitions are what produce a median aggregate; without one, main finds no entry and prints
// no ratio for this benchmark.
BENCHMARK(BM_network_train)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_eigen_train)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median time of every benchmark for the ratio lines.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    // Keys the medians by the bare function name, without the repetition suffix, so main can look
    // them up. Times come in each benchmark's own unit, so ratios need both sides registered with
    // the same one. The base call still prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    // Checks with count because operator[] would insert a zero for a benchmark that was filtered
    // out or not built, and that zero would end up in a ratio.
    auto has = [&](const char* name) { return m.count(name) != 0; };
    if (has("BM_network_train") && has("BM_fann_train_incremental") && has("BM_fann_train_batch")) {
        // Against FANN's faster mode on this machine.
        const double fann = std::min(m["BM_fann_train_incremental"], m["BM_fann_train_batch"]);
        // A ratio of times, so lower is better: 50 ms against 100 ms prints 0.50.
        std::printf("ratio network_train_vs_fann: %.2f (ours / FANN)\n", m["BM_network_train"] / fann);
    }
    if (has("BM_network_train") && has("BM_eigen_train"))
        std::printf("ratio network_train_vs_eigen: %.2f (ours / plain Eigen)\n",
                    m["BM_network_train"] / m["BM_eigen_train"]);
    benchmark::Shutdown();
    return 0;
}
