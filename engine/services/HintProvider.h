#pragma once
// The source of the next action hint. The stroke filter (a screen object) implements it and
// installs itself with QVXMessage::setHintProvider, so the engine builds and runs without it.

#include "engine/services/QuorvixActionHintMessage.h"

#include <cstdint>
#include <memory>

namespace qvx {

class HintProvider {
public:
    virtual ~HintProvider() = default;
    // The next hint to show, or null when there is none. Mode 2 leaves out the pencil
    // gesture hints; the hub asks with mode 0.
    virtual std::shared_ptr<QuorvixActionHintMessage> getHintMessage(std::int64_t mode) = 0;
};

}  // namespace qvx
