/*
 * Checks the network wrapper, which reports failures by printing them and answering NaN, an empty
 * optional or false, where NeuralNet itself throws. The tests capture standard output around a
 * call and check both the printed text and the returned value. A failed initialiser still gives an
 * object, one whose nn() is null, and the later calls on it must refuse in the same manner. The
 * last part checks how filePathFromURL turns a file URL or an absolute path into the path used for
 * saving and loading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "network/FileURL.h"
#include "network/network.h"
#include "support/TempHome.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Runs f with standard output captured; answers what it printed.
template <typename F>
std::string printedBy(F&& f) {
    // GoogleTest allows one capture of standard output at a time, so f must not call printedBy
    // itself. An exception out of f would leave the capture open for the tests that follow.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(NetworkWrapper, SizeInitialiserUsesTheFixedSettings) {
    // An optional lets the object be made inside the captured call and still be examined after it.
    std::optional<network> object;
    const std::string printed = printedBy([&] { object = network::initWithSizes_({784}); });
    ASSERT_TRUE(object.has_value());
    EXPECT_TRUE(contains(printed, "NeuralNet.Structure.Error.initialize: The network must "
                                  "contain a minimum of two layers (input + output)."));
    // The failure shows in the missing network and structure, not in a missing object, so callers
    // have to check nn() before they use it.
    EXPECT_EQ(object->nn(), nullptr);
    EXPECT_FALSE(object->structure().has_value());

    network made = network::initWithSizes_({2, 3, 2});
    ASSERT_NE(made.nn(), nullptr);
    ASSERT_TRUE(made.structure().has_value());
    EXPECT_EQ(made.nn()->batchSize(), 1);
    // Rate and momentum are both 0.0005 here, and the rate in effect is rate * (1 - momentum),
    // about 0.00049975.
    EXPECT_FLOAT_EQ(made.nn()->adjustedLearningRate(), 0.0005f * (1 - 0.0005f));
    EXPECT_EQ(made.nn()->hiddenActivation().kind(),
              NeuralNet::ActivationFunction::Hidden::Kind::sigmoid);
    EXPECT_EQ(made.nn()->outputActivation().kind(),
              NeuralNet::ActivationFunction::Output::Kind::softmax);
    EXPECT_EQ(made.maxEpochs(), 20000);
}

TEST(NetworkWrapper, TrainingStopsAtTheLimitOrTheBlock) {
    network object = network::initWithSizes_({2, 3, 2});
    // The batch size is fixed at 1, so each inner vector is a minibatch of one row with two
    // inputs, and two of them make up an epoch.
    const network::Minibatches inputs = {{0, 1}, {1, 0}};
    const network::Minibatches labels = {{1, 0}, {0, 1}};
    object.setMaxEpochs(5);
    int64_t last = 0;
    const float error = object.trainWithTrainInputs_(inputs, labels, inputs, labels,
                                                     [&](int64_t epoch, float) {
                                                         last = epoch;
                                                         return true;
                                                     });
    EXPECT_EQ(last, 5);
    EXPECT_TRUE(std::isfinite(error));
    // An error of exactly 0 would mean a perfect score, which a softmax output can't reach in five
    // small steps.
    EXPECT_GT(error, 0.0f);

    int calls = 0;
    // The limit is raised well above 1 so that a single call can be put down to the block's answer
    // of false.
    object.setMaxEpochs(100);
    object.trainWithTrainInputs_(inputs, labels, inputs, labels, [&](int64_t, float) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

TEST(NetworkWrapper, FailuresArePrintedAndNeverReadAsSuccess) {
    network object = network::initWithSizes_({2, 3, 2});
    const auto before = object.nn()->currentWeights();
    // Starts at 0 so that the NaN checked below must come from the call.
    float error = 0;
    std::string printed = printedBy([&] {
        // Two input sets against one label set already fail as a Dataset, before a training step
        // can run.
        error = object.trainWithTrainInputs_({{0, 1}, {1, 0}}, {{1, 0}}, {}, {});
    });
    EXPECT_TRUE(contains(printed, "NeuralNet.Dataset.Error.data: The number of input sets "
                                  "provided for training/validation must equal the number of "
                                  "label sets provided."));
    EXPECT_TRUE(std::isnan(error)); // not 0, which would be a perfect score
    EXPECT_EQ(object.nn()->currentWeights(), before);

    std::optional<network::Sets> out;
    printed = printedBy([&] { out = object.inferWithInputs_({{0, 1}, {1, 0}}); });
    EXPECT_FALSE(out.has_value());
    EXPECT_TRUE(contains(printed, "NeuralNet.Error.inference: Incorrect number of input sets "
                                  "provided: 2. Expected: 1."));
    // The same object works normally after two refused calls.
    out = object.inferWithInputs_({{0.5f, 0.5f}});
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 1u);
    EXPECT_NEAR((*out)[0][0] + (*out)[0][1], 1.0f, 1e-6f); // softmax output

    // The set counts match this time, so the Dataset is accepted. The three values for two inputs
    // are caught in the forward pass, which is why the message names inference and not data.
    printed = printedBy([&] { error = object.trainWithTrainInputs_({{0, 1, 2}}, {{1, 0}}, {}, {}); });
    EXPECT_TRUE(std::isnan(error));
    EXPECT_TRUE(contains(printed, "NeuralNet.Error.inference"));
}

TEST(NetworkWrapper, AnObjectWithoutANetworkRefusesEveryMessage) {
    test::TempHome home;
    const fs::path target = home.path() / "net.json";
    std::optional<network> made;
    // The capture only keeps the expected failure message out of the test's output; its text is
    // dropped.
    printedBy([&] { made = network::initWithSizes_({1}); });
    network& empty = *made;
    const std::string printed = printedBy([&] {
        EXPECT_TRUE(std::isnan(empty.trainWithTrainInputs_({{0}}, {{1}}, {{0}}, {{1}})));
        EXPECT_FALSE(empty.inferWithInputs_({{0}}).has_value());
        EXPECT_TRUE(std::isnan(empty.trainEpochAndTest({{0}}, {{1}}, {{0}}, {{1}})));
        EXPECT_FALSE(empty.EncodeWithURL_(target.string()));
    });
    EXPECT_TRUE(contains(printed, "no network to save"));
    // A refused save must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(target));
}

TEST(NetworkWrapper, SavesAndLoadsThroughFileURLs) {
    test::TempHome home;
    const fs::path target = home.path() / "my net.json";
    // The URL spells the space as %20 while target holds a real space, so the file is found below
    // only if the path was decoded.
    const std::string url = "file://" + (home.path() / "my%20net.json").string();
    network object = network::initWithSizes_({3, 4, 2});
    std::string printed = printedBy([&] { EXPECT_TRUE(object.EncodeWithURL_(url)); });
    // A successful save prints the URL as it was given, still encoded, and nothing else.
    EXPECT_EQ(printed, url + "\n");
    ASSERT_TRUE(fs::exists(target)); // at the URL's path, not at a folder named "file:"

    const network loaded = network::initWithUrl_(url);
    ASSERT_NE(loaded.nn(), nullptr);
    // Loading restores the network but leaves the structure empty, so code that handles loaded
    // objects must not rely on structure().
    EXPECT_FALSE(loaded.structure().has_value());
    // The comparison is exact, so the stored form has to give back each float bit by bit or at
    // least to an equal value.
    EXPECT_EQ(loaded.nn()->currentWeights(), object.nn()->currentWeights());
    const network byPath = network::initWithUrl_(target.string());
    ASSERT_NE(byPath.nn(), nullptr);

    // The temporary stream closes at the end of this statement, so the damaged text is on disk
    // before the load below.
    std::ofstream(target) << "{ damaged";
    printed = printedBy([&] { EXPECT_EQ(network::initWithUrl_(url).nn(), nullptr); });
    EXPECT_TRUE(contains(printed, "NeuralNet.StoredNetwork.Error.decode"));
    // Both refusals go into one capture: a load with a foreign scheme and a save to a relative
    // path.
    printed = printedBy([&] {
        EXPECT_EQ(network::initWithUrl_("http://example.invalid/net.json").nn(), nullptr);
        EXPECT_FALSE(object.EncodeWithURL_("net.json"));
    });
    EXPECT_TRUE(contains(printed, "is not a file URL"));
    EXPECT_TRUE(contains(printed, "neither a file URL nor an absolute path"));
}

TEST(NetworkWrapper, TrainEpochAndTestAveragesTheTestError) {
    // [1, 1] linear network with weight 1: outputs equal inputs; rate 0 keeps it so.
    network object = network::initWithSizes_({1, 1});
    // Replaces the fixed-setting network with one of batch size 2, so each set below holds two
    // rows of one value.
    object.setNn(std::make_shared<NeuralNet>(
        NeuralNet::Structure({1, 1}, NeuralNet::ActivationFunction::Hidden::sigmoid(),
                             NeuralNet::ActivationFunction::Output::linear(), 2, 0.0f, 0.0f),
        NeuralNet::Weights{{}, {1}}));
    // Test errors: mean of (1, 4) = 2.5 and of (0, 0) = 0, so the average is 1.25.
    EXPECT_FLOAT_EQ(object.trainEpochAndTest({{1, 2}}, {{1, 2}}, {{1, 2}, {3, 3}}, {{0, 0}, {3, 3}}),
                    1.25f);
    std::string printed = printedBy([&] {
        // With no test sets there is nothing to average, and the answer must be NaN and not 0.
        EXPECT_TRUE(std::isnan(object.trainEpochAndTest({}, {}, {}, {})));
        EXPECT_TRUE(std::isnan(object.trainEpochAndTest({}, {}, {{1, 2}}, {})));
        // Here the training set is too long for the batch. In the next call the test labels are
        // too short, and the empty training part leaves them as the only cause.
        EXPECT_TRUE(std::isnan(object.trainEpochAndTest({{1, 2, 3}}, {{1, 2}}, {{1, 2}}, {{1, 2}})));
        EXPECT_TRUE(std::isnan(object.trainEpochAndTest({}, {}, {{1, 2}}, {{1}})));
    });
    EXPECT_TRUE(contains(printed, "NeuralNet.Error.inference"));
}

TEST(FileURL, ReadsLocalFileURLsAndPlainAbsolutePaths) {
    struct Case {
        const char* url;
        const char* path;
    };
    // The scheme ignores case, localhost counts as the local host, and query and fragment are cut
    // off. Percent codes are decoded in URLs alone: a plain path keeps its %20, since that may be
    // part of a real file name.
    const Case accepted[] = {
        {"file:///tmp/net.json", "/tmp/net.json"},
        {"FILE://localhost/tmp/a%20b.json", "/tmp/a b.json"},
        {"file:/tmp/x.json?query#fragment", "/tmp/x.json"},
        {"/tmp/plain%20name.json", "/tmp/plain%20name.json"},
    };
    for (const Case& c : accepted) {
        std::string error;
        const auto path = filePathFromURL(c.url, &error);
        ASSERT_TRUE(path.has_value()) << c.url << ": " << error;
        EXPECT_EQ(path->string(), c.path);
    }
    // Covers relative paths, other schemes and hosts, a URL without a path, and percent codes that
    // are cut short or not hexadecimal. An encoded NUL is refused too, as it would end the path
    // early in C file calls.
    for (const char* url : {"", "net.json", "../net.json", "file:net.json", "http://h/net.json",
                            "file://elsewhere/net.json", "file://", "file:///a%2", "file:///a%zz",
                            "file:///a%00b"}) {
        std::string error;
        EXPECT_FALSE(filePathFromURL(url, &error).has_value()) << url;
        EXPECT_FALSE(error.empty()) << url;
    }
    // The length is given because a view made from the bare literal would stop at the NUL and see
    // the valid path /tmp/a.
    EXPECT_FALSE(filePathFromURL(std::string_view("/tmp/a\0b", 8)).has_value());
}

} // namespace
} // namespace qvx
