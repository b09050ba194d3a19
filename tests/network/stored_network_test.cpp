/*
 * Checks that a network written to disk comes back the same, and that a bad file or a failed save
 * gives the right error without harming what is already stored. The tests build a network with
 * trainedNetwork or write JSON text by hand, then pass it through save and load inside the
 * fixture's folder. Loading has stages with errors of their own: the text is decoded first, and
 * after that the activation names, the structure and the sizes of the weights and biases are
 * judged. Comparing whole file contents before and after a call shows whether it touched the file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "network/NeuralNet.h"
#include "support/TempHome.h"

namespace qvx {
namespace {

using Hidden = NeuralNet::ActivationFunction::Hidden;
using Output = NeuralNet::ActivationFunction::Output;
using Weights = NeuralNet::Weights;
namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the text is written out before a
// test loads the file. Binary mode here and in readText keeps the bytes unchanged, which the exact
// comparisons depend on.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A [2, 3, 1] network after a few training steps, so its weights and biases are all in use.
NeuralNet trainedNetwork(Hidden hidden = Hidden::hyperbolicTangent()) {
    NeuralNet net(NeuralNet::Structure({2, 3, 1}, std::move(hidden), Output::sigmoid(), 2, 0.5f,
                                       0.25f));
    // Inference comes first in each round because backpropagation works from the outputs of a
    // forward pass. One round would be too few to rely on: the output weights start at zero, and
    // an error passed back through zero weights gives the hidden layer nothing to learn from.
    for (int i = 0; i < 3; ++i) {
        net.infer(std::vector<float>{0.5f, -1.0f, 1.0f, 0.25f});
        net.backpropagate(std::vector<float>{1.0f, 0.0f});
    }
    return net;
}

// The test framework builds a new fixture for each test, so each has its own home_ and may reuse
// the name net.json.
class StoredNetworkTest : public ::testing::Test {
protected:
    // Only forms the path; nothing is created, so a test can also name a file that is meant to be
    // absent.
    fs::path file(const std::string& name = "net.json") const { return home_.path() / name; }
    test::TempHome home_;
};

TEST_F(StoredNetworkTest, RoundTripAnswersTheSame) {
    NeuralNet saved = trainedNetwork();
    saved.save(file());
    const auto loaded = NeuralNet::load(file());
    EXPECT_EQ(loaded->layerNodeCounts(), saved.layerNodeCounts());
    EXPECT_EQ(loaded->batchSize(), 2);
    EXPECT_EQ(loaded->learningRate(), 0.5f);
    EXPECT_EQ(loaded->momentumFactor(), 0.25f);
    EXPECT_EQ(loaded->hiddenActivation().kind(), Hidden::Kind::hyperbolicTangent);
    EXPECT_EQ(loaded->outputActivation().kind(), Output::Kind::sigmoid);
    EXPECT_EQ(loaded->currentWeights(), saved.currentWeights()); // bit for bit
    EXPECT_EQ(loaded->currentBiases(), saved.currentBiases());
    // Guards the comparison above: a file without biases loads with zeros, so equal biases would
    // prove little if the saved ones were zero too.
    EXPECT_NE(saved.currentBiases()[1], std::vector<float>(3, 0.0f));
    const std::vector<float> x = {0.1f, 0.2f, -0.7f, 3.0f};
    // Exact equality is fair because both networks run the same arithmetic on identical weights
    // and biases.
    EXPECT_EQ(loaded->infer(x), saved.infer(x));
}

TEST_F(StoredNetworkTest, WritesTheKnownKeysWithOneWeightArrayPerLayer) {
    trainedNetwork().save(file());
    const auto j = nlohmann::json::parse(readText(file()));
    for (const char* key : {"layerNodeCounts", "momentum", "learningRate", "batchSize",
                            "hiddenActivation", "outputActivation", "weights", "biases"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["layerNodeCounts"], nlohmann::json::parse("[2,3,1]"));
    EXPECT_EQ(j["hiddenActivation"], "hyperbolicTangent");
    EXPECT_EQ(j["outputActivation"], "sigmoid");
    ASSERT_EQ(j["weights"].size(), 3u);
    // The input layer keeps an empty array so that the position in the list stays equal to the
    // layer number. The others hold 2 x 3 = 6 and 3 x 1 = 3 values.
    EXPECT_EQ(j["weights"][0].size(), 0u);
    EXPECT_EQ(j["weights"][1].size(), 6u);
    EXPECT_EQ(j["weights"][2].size(), 3u);
}

TEST_F(StoredNetworkTest, CustomActivationsComeBackAsSigmoidWithAWarning) {
    auto same = [](std::span<const float> in, std::span<float> out, int64_t r, int64_t c) {
        std::copy_n(in.begin(), r * c, out.begin());
    };
    NeuralNet net(NeuralNet::Structure({1, 1, 1}, Hidden::custom(same, same),
                                       Output::custom(same, {}), 1, 0.1f, 0.0f));
    // A function cannot be written to JSON, so just the word "custom" is stored, and loading has
    // to put a built-in activation in its place.
    net.save(file());
    EXPECT_NE(readText(file()).find("\"custom\""), std::string::npos);
    // Capture begins after the save, so the printed text comes from loading alone.
    testing::internal::CaptureStdout();
    const auto loaded = NeuralNet::load(file());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded->hiddenActivation().kind(), Hidden::Kind::sigmoid);
    EXPECT_EQ(loaded->outputActivation().kind(), Output::Kind::sigmoid);
    EXPECT_NE(printed.find("NeuralNet warning: custom hidden layer activation function detected"),
              std::string::npos);
    EXPECT_NE(printed.find("NeuralNet warning: custom output activation function detected"),
              std::string::npos);
}

TEST_F(StoredNetworkTest, FilesWithoutBiasesLoadWithZeroBiases) {
    writeText(file(), R"({"layerNodeCounts":[2,1],"momentum":0.5,"learningRate":0.1,
        "batchSize":1,"hiddenActivation":"ReLU","outputActivation":"linear",
        "weights":[[],[1.5,-2]],"comment":"keys it does not know are ignored"})");
    // The network has no hidden layer, so the ReLU entry is read and kept but plays no part in the
    // answer: 2 * 1.5 + 1 * -2 + 0 = 1.
    const auto net = NeuralNet::load(file());
    EXPECT_EQ(net->currentBiases(), (Weights{{}, {0}}));
    EXPECT_EQ(net->hiddenActivation().kind(), Hidden::Kind::rectifiedLinear);
    EXPECT_EQ(net->infer(std::vector<float>{2, 1}), (std::vector<float>{1}));
}

// A valid file with one key replaced (or removed, for a null value).
std::string variant(const std::string& key, const nlohmann::json& value) {
    nlohmann::json j = nlohmann::json::parse(R"({"layerNodeCounts":[2,3,1],"momentum":0.5,
        "learningRate":0.1,"batchSize":2,"hiddenActivation":"sigmoid",
        "outputActivation":"softmax","weights":[[],[1,2,3,4,5,6],[1,2,3]],
        "biases":[[],[0,0,0],[0]]})");
    // Null serves as the signal to remove the key, so this helper cannot produce a file in which a
    // key holds null.
    if (value.is_null()) j.erase(key);
    else j[key] = value;
    return j.dump();
}

TEST_F(StoredNetworkTest, DamagedFilesGiveTheirErrors) {
    using J = nlohmann::json;
    struct Case {
        std::string text;
        std::string name;    // domain.case of the error
        std::string message; // the message, or a part of it
    };
    const std::string decode = "NeuralNet.StoredNetwork.Error.decode";
    const std::string init = "NeuralNet.Error.initialization";
    const std::string structure = "NeuralNet.Structure.Error.initialize";
    // The order of the stages decides which error is expected. A number that cannot be held fails
    // while decoding: 18446744073709551615 is above the signed 64-bit limit, and 1e39 is above the
    // largest float, about 3.4e38. A batch of 10^15 is a valid structure and fails only when the
    // network is sized. Two layers of 3000000000 nodes need 9 * 10^18 weights, a count that still
    // fits in 64 bits while its size in bytes does not.
    const Case cases[] = {
        {"", decode, "not valid JSON"},
        {R"({"layerNodeCounts":[2,1],)", decode, "not valid JSON"},
        {"[1,2]", decode, "must be one JSON object"},
        // Decoding fails before any activation name is looked at.
        {variant("batchSize", J()).replace(variant("batchSize", J()).find("sigmoid"), 7, "softmax"),
         decode, "Key \"batchSize\" is missing."},
        {variant("weights", J()), decode, "Key \"weights\" is missing."},
        {variant("batchSize", "2"), decode, "Key \"batchSize\" must be an integer."},
        {variant("batchSize", 2.5), decode, "Key \"batchSize\" must be an integer."},
        {variant("momentum", "high"), decode, "Key \"momentum\" must be a number."},
        {variant("layerNodeCounts", J::parse("[2,\"3\",1]")), decode, "\"layerNodeCounts\"[1]"},
        {variant("layerNodeCounts", J::parse("[2,18446744073709551615]")), decode,
         "does not fit a 64-bit integer"},
        {variant("weights", J::parse("[[],[1,2,3,4,5,6],\"x\"]")), decode, "\"weights\"[2]"},
        {variant("weights", J::parse("[[],[1,2,3,4,5,1e39],[1,2,3]]")), decode,
         "does not fit a 32-bit float"},
        {variant("hiddenActivation", 3), decode, "must be a string"},
        {variant("hiddenActivation", "softmax"), init,
         "Unrecognized hidden layer activation function in file: softmax"},
        {variant("outputActivation", "relu"), init,
         "Unrecognized output activation function in file: relu"},
        {variant("layerNodeCounts", J::parse("[4]")), structure,
         "The network must contain a minimum of two layers (input + output)."},
        {variant("layerNodeCounts", J::parse("[2,0,1]")), structure,
         "Each network layer must contain one or more nodes."},
        {variant("batchSize", 0), structure, "The batch size must be one or more sets."},
        {variant("batchSize", 1000000000000000), init, "too large"},
        {variant("layerNodeCounts", J::parse("[3000000000,3000000000,1]")), init, "too large"},
        {variant("weights", J::parse("[[],[1,2,3,4,5],[1,2,3]]")), init,
         "Weight entry 1 holds 5 values. Expected: 6 (2 x 3)."},
        {variant("weights", J::parse("[[],[1,2,3,4,5,6]]")), init,
         "The weights hold 2 layer entries. Expected: 3."},
        {variant("biases", J::parse("[[],[0,0,0],[0,0]]")), init,
         "Bias entry 2 holds 2 values. Expected: 1."},
        {variant("biases", "none"), decode, "Key \"biases\" must be an array"},
    };
    for (const Case& c : cases) {
        writeText(file(), c.text);
        // Catching the common base lets one loop take errors from all three domains, and the name
        // then tells which stage refused the file.
        try {
            NeuralNet::load(file());
            ADD_FAILURE() << "loaded: " << c.text;
        } catch (const NetworkError& e) {
            EXPECT_EQ(e.name(), c.name) << c.text;
            EXPECT_NE(e.message().find(c.message), std::string::npos)
                << e.message() << " for " << c.text;
        }
        EXPECT_EQ(readText(file()), c.text); // a failed load leaves the file as it was
    }
}

TEST_F(StoredNetworkTest, MissingFileIsAReadError) {
    try {
        // A file that cannot be opened is reported as read, which keeps it apart from one that
        // opens but fails to decode.
        NeuralNet::load(file("absent.json"));
        ADD_FAILURE();
    } catch (const StoredNetworkError& e) {
        EXPECT_EQ(e.errorCase(), StoredNetworkError::Case::read);
    }
}

TEST_F(StoredNetworkTest, SaveReplacesTheFileWholeOrNotAtAll) {
    NeuralNet first = trainedNetwork();
    first.save(file());
    const std::string before = readText(file());

    // A save that cannot complete leaves the old file as it was.
    fs::create_directory(file("net.json.d"));
    // The target is a directory, which a file cannot replace.
    EXPECT_THROW(first.save(file("net.json.d")), StoredNetworkError);
    // Saving does not create the parent folder, so this fails as well.
    EXPECT_THROW(first.save(file("missing-folder/net.json")), StoredNetworkError);
    EXPECT_EQ(readText(file()), before);

    // Nor does a network that JSON cannot represent.
    NeuralNet diverged = trainedNetwork();
    auto weights = diverged.currentWeights();
    // The setter accepts the value because the counts still fit, which leaves the refusal to save.
    // The JSON library writes infinity as null, so without a check the good file would be replaced
    // by one whose weights cannot be read back.
    weights[2][1] = std::numeric_limits<float>::infinity();
    diverged.setCurrentWeights(weights);
    EXPECT_THROW(diverged.save(file()), StoredNetworkError);
    EXPECT_EQ(readText(file()), before);

    // After the failed attempts, an ordinary save over an existing file must still work and
    // replace its contents.
    NeuralNet second = trainedNetwork(Hidden::linear());
    second.save(file());
    EXPECT_EQ(NeuralNet::load(file())->currentWeights(), second.currentWeights());
    // Nothing but the two entries made here is left in the folder: no temporary file.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(home_.path()))
        entries.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"net.json", "net.json.d"}));
}

} // namespace
} // namespace qvx
