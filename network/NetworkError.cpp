/*
 * Turns error cases into the text for exception names; the functions are static because
 * constructors call them while preparing the base class, before case_ is set.
 */
#include "network/NetworkError.h"

namespace qvx {

const char* NeuralNetError::caseText(Case c) {
    switch (c) {
    case Case::initialization: return "initialization";
    case Case::weights: return "weights";
    case Case::inference: return "inference";
    case Case::train: return "train";
    }
    return "unknown";
}

const char* StoredNetworkError::caseText(Case c) {
    switch (c) {
    case Case::read: return "read";
    case Case::decode: return "decode";
    case Case::write: return "write";
    }
    return "unknown";
}

} // namespace qvx
