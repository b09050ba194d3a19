// Errors of the neural network. Every failure of the network is one of these: a domain (which
// type raised it), a case within that domain, and one message. As named exceptions their name
// is "domain.case" and what() reads "domain.case: message". The app-facing wrapper is the
// only code that catches them; it prints describe() and answers its neutral result.
#pragma once

#include <string>

#include "platform/foundation/NamedException.h"

namespace qvx {

class NetworkError : public NamedException {
public:
    // The message alone, as the raising operation wrote it.
    const std::string& message() const { return message_; }
    // "NeuralNet.Structure.Error", "NeuralNet.Dataset.Error", "NeuralNet.Error", ...
    const std::string& domain() const { return domain_; }
    // "initialize", "data", "inference", ...
    const std::string& caseName() const { return case_; }
    // Domain, case and message in one line, the form the wrapper prints.
    std::string describe() const { return domain_ + "." + case_ + ": " + message_; }

protected:
    NetworkError(std::string domain, std::string caseName, std::string message)
        : NamedException(domain + "." + caseName, message), domain_(std::move(domain)),
          case_(std::move(caseName)), message_(std::move(message)) {}

private:
    std::string domain_;
    std::string case_;
    std::string message_;
};

// Raised by the structure initialiser.
class StructureError : public NetworkError {
public:
    enum class Case { initialize };
    StructureError(Case c, std::string message)
        : NetworkError("NeuralNet.Structure.Error", "initialize", std::move(message)), case_(c) {}
    Case errorCase() const { return case_; }

private:
    Case case_;
};

// Raised by the dataset initialisers and the wrapper's training entry.
class DatasetError : public NetworkError {
public:
    enum class Case { data };
    DatasetError(Case c, std::string message)
        : NetworkError("NeuralNet.Dataset.Error", "data", std::move(message)), case_(c) {}
    Case errorCase() const { return case_; }

private:
    Case case_;
};

// Raised by the network itself: making or loading it, replacing its weights, running and
// training it.
class NeuralNetError : public NetworkError {
public:
    enum class Case { initialization, weights, inference, train };
    NeuralNetError(Case c, std::string message)
        : NetworkError("NeuralNet.Error", caseText(c), std::move(message)), case_(c) {}
    Case errorCase() const { return case_; }

private:
    static const char* caseText(Case c);
    Case case_;
};

// Raised while reading or writing a stored network: the file cannot be read or written, or
// its JSON is malformed, lacks a key or holds a value of the wrong type.
class StoredNetworkError : public NetworkError {
public:
    enum class Case { read, decode, write };
    StoredNetworkError(Case c, std::string message)
        : NetworkError("NeuralNet.StoredNetwork.Error", caseText(c), std::move(message)),
          case_(c) {}
    Case errorCase() const { return case_; }

private:
    static const char* caseText(Case c);
    Case case_;
};

} // namespace qvx
