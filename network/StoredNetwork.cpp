/*
 * Turns the record of a stored network into JSON text and back. Encoding writes the fields in a
 * fixed order; decoding parses the text, then passes each value through a helper that checks its
 * type and range before converting it. The first problem found ends decoding with a
 * StoredNetworkError whose message names the key and, inside arrays, the index. Only the form of
 * the data is checked here: whether the counts, weights and biases fit together is left to the
 * code that builds the network.
 */
#include "network/StoredNetwork.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace qvx {
namespace {

// Written with single-precision numbers so the text holds no more digits than a float needs,
// and in field order so a reader of the file sees the same order as the record.
using WriteJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                       std::int64_t, std::uint64_t, float>;
using ReadJson = nlohmann::json;
using Error = StoredNetworkError;

// Being [[noreturn]] lets toInteger() end in a call to it without a return value.
[[noreturn]] void fail(const std::string& message) { throw Error(Error::Case::decode, message); }

// Answers a reference into `object`, which must outlive it. A key holding null counts as present
// and is refused later by the type check.
const ReadJson& required(const ReadJson& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) fail(std::string("Key \"") + key + "\" is missing.");
    return *it;
}

// Whole numbers only; a number written with a fraction part of zero counts as whole.
int64_t toInteger(const ReadJson& value, const std::string& where) {
    // True for signed and unsigned numbers alike. The library keeps non-negative integers as
    // unsigned, so values above the signed maximum have to be caught before the conversion.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            fail(where + " does not fit a 64-bit integer.");
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 8.0 and 1e3 are accepted as 8 and 1000, while 8.5 is refused. The bounds lie just inside
        // the 64-bit range, because casting a double outside it is undefined.
        if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<int64_t>(d);
        fail(where + " must be an integer.");
    }
    fail(where + " must be an integer.");
}

float toFloat(const ReadJson& value, const std::string& where) {
    if (!value.is_number()) fail(where + " must be a number.");
    const double d = value.get<double>();
    // The range is tested in double, before narrowing: 1e39 is refused instead of becoming
    // infinity. The negated comparison would also refuse a value that is not a number. Digits
    // beyond float precision are rounded away.
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max())))
        fail(where + " does not fit a 32-bit float.");
    return static_cast<float>(d);
}

std::string toString(const ReadJson& value, const std::string& where) {
    if (!value.is_string()) fail(where + " must be a string.");
    return value.get<std::string>();
}

// Empty inner arrays are kept, so entry 0 stays in place and the other indices still match their
// layers. Lengths are not compared with the layer counts here.
std::vector<std::vector<float>> toLayers(const ReadJson& value, const std::string& key) {
    if (!value.is_array()) fail("Key \"" + key + "\" must be an array of arrays of numbers.");
    std::vector<std::vector<float>> layers;
    layers.reserve(value.size());
    for (size_t l = 0; l < value.size(); ++l) {
        const ReadJson& entry = value[l];
        const std::string where = "\"" + key + "\"[" + std::to_string(l) + "]";
        if (!entry.is_array()) fail(where + " must be an array of numbers.");
        std::vector<float> numbers;
        numbers.reserve(entry.size());
        for (size_t i = 0; i < entry.size(); ++i)
            numbers.push_back(toFloat(entry[i], where + "[" + std::to_string(i) + "]"));
        layers.push_back(std::move(numbers));
    }
    return layers;
}

} // namespace

// Used by both encode() and decode(), so the spelling in the file cannot drift between them.
// Changing a string makes existing files unreadable. The biases are not among these keys; they use
// kBiasesKey.
const char* NeuralNetFormat::keyName(CodingKeys key) {
    switch (key) {
    case CodingKeys::layerNodeCounts: return "layerNodeCounts";
    case CodingKeys::momentum: return "momentum";
    case CodingKeys::learningRate: return "learningRate";
    case CodingKeys::batchSize: return "batchSize";
    case CodingKeys::hiddenActivation: return "hiddenActivation";
    case CodingKeys::outputActivation: return "outputActivation";
    case CodingKeys::weights: return "weights";
    }
    return "";
}

// The ordered map keeps insertion order, so the order of these assignments is the order in the
// file.
std::string NeuralNetFormat::encode() const {
    WriteJson j = WriteJson::object();
    j[keyName(CodingKeys::layerNodeCounts)] = layerNodeCounts;
    j[keyName(CodingKeys::momentum)] = momentum;
    j[keyName(CodingKeys::learningRate)] = learningRate;
    j[keyName(CodingKeys::batchSize)] = batchSize;
    j[keyName(CodingKeys::hiddenActivation)] = hiddenActivation;
    j[keyName(CodingKeys::outputActivation)] = outputActivation;
    j[keyName(CodingKeys::weights)] = weights;
    // An unset value leaves the key out instead of writing null, which decode() would refuse.
    if (biases) j[kBiasesKey] = *biases;
    return j.dump();
}

// Keys that are not asked for are ignored.
NeuralNetFormat NeuralNetFormat::decode(std::string_view json) {
    ReadJson root;
    try {
        // Only parsing needs the try block: the later conversions test the type first. Rethrowing
        // through fail() gives callers the same error type for broken JSON as for a wrong field.
        root = ReadJson::parse(json.begin(), json.end());
    } catch (const ReadJson::exception& e) {
        fail(std::string("The stored network is not valid JSON: ") + e.what());
    }
    if (!root.is_object()) fail("The stored network must be one JSON object.");

    NeuralNetFormat f;
    auto key = [](CodingKeys k) { return keyName(k); };
    auto where = [](CodingKeys k) { return std::string("Key \"") + keyName(k) + "\""; };

    const ReadJson& counts = required(root, key(CodingKeys::layerNodeCounts));
    if (!counts.is_array()) fail(where(CodingKeys::layerNodeCounts) + " must be an array of integers.");
    // An empty array passes here and gives a record without layers.
    for (size_t i = 0; i < counts.size(); ++i)
        f.layerNodeCounts.push_back(
            toInteger(counts[i], "\"layerNodeCounts\"[" + std::to_string(i) + "]"));
    f.momentum = toFloat(required(root, key(CodingKeys::momentum)), where(CodingKeys::momentum));
    f.learningRate =
        toFloat(required(root, key(CodingKeys::learningRate)), where(CodingKeys::learningRate));
    f.batchSize =
        toInteger(required(root, key(CodingKeys::batchSize)), where(CodingKeys::batchSize));
    f.hiddenActivation = toString(required(root, key(CodingKeys::hiddenActivation)),
                                  where(CodingKeys::hiddenActivation));
    f.outputActivation = toString(required(root, key(CodingKeys::outputActivation)),
                                  where(CodingKeys::outputActivation));
    f.weights = toLayers(required(root, key(CodingKeys::weights)), key(CodingKeys::weights));
    // The one key that may be absent, which leaves `biases` unset. If it is present, it must be as
    // well formed as the weights.
    if (auto it = root.find(kBiasesKey); it != root.end()) f.biases = toLayers(*it, kBiasesKey);
    return f;
}

} // namespace qvx
