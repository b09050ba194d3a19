#pragma once
// UtilClass gathers the engine's shared class operations: settings access, screen geometry and
// orientation, and image and bitmap work. Each group lives in a base of its own, so
// `UtilClass::getSettingsBool(...)` and `UtilClass::createBitmapContext(...)` read the same
// while each file holds one idea.

#include "engine/services/UtilClassBitmaps.h"
#include "engine/services/UtilClassScreen.h"
#include "engine/services/UtilClassSettings.h"

namespace qvx {

struct UtilClass : UtilClassSettings, UtilClassScreen, UtilClassBitmaps {
    UtilClass() = delete;
};

}  // namespace qvx
