/*
 * Checks the two descriptions a network is trained from: its structure and its dataset. Structures
 * are built with good and bad shapes, and the exact error text is compared. Datasets come in two
 * forms: nested minibatches of sets, which are checked and flattened to one array per minibatch,
 * and arrays that are already flat, which are kept as given. In the nested form the first training
 * minibatch fixes how many sets and values are taken from the others, validation included.
 */
#include <gtest/gtest.h>

#include "network/NeuralNet.h"

namespace qvx {
namespace {

using Hidden = NeuralNet::ActivationFunction::Hidden;
using Output = NeuralNet::ActivationFunction::Output;
using Dataset = NeuralNet::Dataset;

NeuralNet::Structure makeStructure(std::vector<int64_t> counts, int64_t batch = 1,
                                   float rate = 0.1f) {
    return NeuralNet::Structure(std::move(counts), Hidden::sigmoid(), Output::softmax(), batch,
                                rate, 0.5f);
}

constexpr const char* kTwoLayers =
    "The network must contain a minimum of two layers (input + output).";
constexpr const char* kNodes = "Each network layer must contain one or more nodes.";

TEST(NetworkStructure, RefusesBadShapesWithTheirMessages) {
    struct Case {
        std::vector<int64_t> counts;
        int64_t batch;
        std::string message;
    };
    // A bad node count is tried in the first and last layers, and as both zero and a negative
    // number, so a check that skips the ends or tests only for zero would be noticed.
    const Case cases[] = {
        {{}, 1, kTwoLayers},
        {{3}, 1, kTwoLayers},
        {{0, 2}, 1, kNodes},
        {{2, 0}, 1, kNodes},
        {{2, 3, -1}, 1, kNodes},
        // A network cannot size its working arrays for an empty or negative batch.
        {{2, 2}, 0, "The batch size must be one or more sets. Given: 0."},
        {{2, 2}, -3, "The batch size must be one or more sets. Given: -3."},
    };
    for (const Case& c : cases) {
        try {
            makeStructure(c.counts, c.batch);
            ADD_FAILURE() << "accepted " << c.counts.size() << " counts, batch " << c.batch;
        } catch (const NeuralNet::Structure::Error& e) {
            EXPECT_EQ(e.errorCase(), StructureError::Case::initialize);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.name(), "NeuralNet.Structure.Error.initialize");
        }
    }
}

TEST(NetworkStructure, KeepsEveryFieldAndAcceptsAnyRate) {
    // A negative learning rate is deliberate: rates are stored without a range check. The
    // fractions used are exact in binary, so plain equality works.
    const auto s = NeuralNet::Structure({2, 2}, Hidden::rectifiedLinear(), Output::linear(), 4,
                                        -0.25f, 0.75f);
    EXPECT_EQ(s.numLayers(), 2);
    EXPECT_EQ(s.layerNodeCounts(), (std::vector<int64_t>{2, 2}));
    EXPECT_EQ(s.hiddenActivation().kind(), Hidden::Kind::rectifiedLinear);
    EXPECT_EQ(s.outputActivation().kind(), Output::Kind::linear);
    EXPECT_EQ(s.batchSize(), 4);
    EXPECT_EQ(s.learningRate(), -0.25f);
    EXPECT_EQ(s.momentumFactor(), 0.75f);
}

using Sets = Dataset::SetMinibatches;

// One minibatch of two sets of three values, and labels of one value a set.
const Sets kInputs = {{{1, 2, 3}, {4, 5, 6}}};
const Sets kLabels = {{{1}, {0}}};

// Builds a nested dataset and returns its error text. Success returns "(accepted)", which matches
// none of the expected messages, so a dataset that should have been refused shows up as a plain
// text mismatch.
std::string datasetError(const Sets& ti, const Sets& tl, const Sets& vi, const Sets& vl) {
    try {
        Dataset d(ti, tl, vi, vl);
    } catch (const Dataset::Error& e) {
        EXPECT_EQ(e.name(), "NeuralNet.Dataset.Error.data");
        return e.message();
    }
    return "(accepted)";
}

TEST(NetworkDataset, TestsEachArrayForEmptinessInOrder) {
    // The three values are empty at different depths: no minibatches, one minibatch without sets,
    // and one set without values. Each call below fills one more array with good data, which moves
    // the first failure on to the next array.
    const Sets none;
    const Sets emptyBatch = {{}};
    const Sets emptySet = {{{}}};
    // Every array is empty, so the training inputs are reported first.
    EXPECT_EQ(datasetError(none, none, none, none),
              "The training data contains one or more empty sets.");
    EXPECT_EQ(datasetError(kInputs, emptyBatch, none, none),
              "The training labels contains one or more empty sets.");
    EXPECT_EQ(datasetError(kInputs, kLabels, emptySet, none),
              "The validation data contains one or more empty sets.");
    EXPECT_EQ(datasetError(kInputs, kLabels, kInputs, none),
              "The validation labels contains one or more empty sets.");
}

TEST(NetworkDataset, BothInitialisersRefuseUnpairedMinibatchCounts) {
    const std::string message = Dataset::kCountMessage;
    const Sets twoInputs = {kInputs[0], kInputs[0]};
    const Sets threeLabels = {kLabels[0], kLabels[0], kLabels[0]};
    // Training has 2 against 3 minibatches; the next call pairs training correctly and has 2
    // against 1 in validation.
    EXPECT_EQ(datasetError(twoInputs, threeLabels, kInputs, kLabels), message);
    EXPECT_EQ(datasetError(kInputs, kLabels, twoInputs, kLabels), message);

    const Dataset::Minibatches two(2, std::vector<float>(6)), three(3, std::vector<float>(2));
    EXPECT_THROW(Dataset(two, three, {}, {}), Dataset::Error);
    // The training pair matches at two minibatches each, so the refusal has to come from
    // validation, with two against three.
    EXPECT_THROW(Dataset(two, Dataset::Minibatches(2), two, three), Dataset::Error);
}

TEST(NetworkDataset, FlattensEveryMinibatchWithTheFirstSizes) {
    // A later training set of four values and a longer validation set contribute only their
    // first three; a third set beyond the first minibatch's two is dropped.
    const Sets trainInputs = {{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9, 99}, {10, 11, 12}, {0, 0, 0}}};
    const Sets trainLabels = {{{1, 0}, {0, 1}}, {{1, 1}, {0, 0}}};
    const Sets validationInputs = {{{1, 1, 1, 1, 1}, {2, 2, 2, 2}}};
    // The label width is 2, taken from the first training label set, so the 7 is dropped even
    // though the first validation set is longer.
    const Sets validationLabels = {{{5, 6, 7}, {8, 9}}};
    const Dataset d(trainInputs, trainLabels, validationInputs, validationLabels);
    ASSERT_EQ(d.trainInputs().size(), 2u);
    EXPECT_EQ(d.trainInputs()[0], (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(d.trainInputs()[1], (std::vector<float>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(d.trainLabels()[1], (std::vector<float>{1, 1, 0, 0}));
    EXPECT_EQ(d.validationInputs()[0], (std::vector<float>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(d.validationLabels()[0], (std::vector<float>{5, 6, 8, 9}));
}

TEST(NetworkDataset, RefusesShortLaterMinibatchesAndSets) {
    // Short data would otherwise be read past its end while flattening.
    const Sets oneSet = {kInputs[0], {{1, 2, 3}}};
    // The second minibatch has one set where the first has two. Its labels are complete, so only
    // the inputs can be at fault.
    EXPECT_EQ(datasetError(oneSet, {kLabels[0], kLabels[0]}, kInputs, kLabels),
              "Minibatch 1 of the training data holds 1 sets. Expected at least 2.");
    const Sets shortSet = {{{1, 2, 3}, {4, 5}}};
    EXPECT_EQ(datasetError(kInputs, kLabels, shortSet, kLabels),
              "Set 1 of minibatch 0 of the validation data holds 2 values. Expected at least 3.");
    // An empty set in second place is reported as too short, with its position, rather than by the
    // general message about empty sets.
    const Sets shortLabel = {{{1}, {}}};
    EXPECT_EQ(datasetError(kInputs, kLabels, kInputs, shortLabel),
              "Set 1 of minibatch 0 of the validation labels holds 0 values. Expected at least 1.");
}

TEST(NetworkDataset, FlatInitialiserKeepsArraysAsGiven) {
    // Spelling out the type of the first argument selects the flat constructor; bare braces would
    // fit the nested one too.
    const Dataset empty(Dataset::Minibatches{}, {}, {}, {});
    EXPECT_TRUE(empty.trainInputs().empty());
    // The minibatches differ in length, and nothing is cut to the size of the first one, unlike in
    // the nested form.
    const Dataset d(Dataset::Minibatches{{1, 2}, {3}}, {{9}, {8, 7}}, {}, {});
    EXPECT_EQ(d.trainInputs()[1], (std::vector<float>{3}));
    EXPECT_EQ(d.trainLabels()[1], (std::vector<float>{8, 7}));
}

} // namespace
} // namespace qvx
