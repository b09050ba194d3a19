#pragma once
// A fresh app world for one test: an empty QUORVIX_HOME with an empty settings store, the
// main loop on the virtual clock, and the process-wide services (app state, counters, screen
// state, device profile, notification hub) as at launch.

#include "engine/services/DeviceProfile.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qvx::test {

class ServicesTest : public ::testing::Test {
protected:
    ServicesTest() {
        ::unsetenv("QUORVIX_DEVICE");
        RunLoop::resetMainForTesting(0);
        UserDefaults::resetStandardForTesting();
        resetServices();
    }
    ~ServicesTest() override {
        resetServices();
        RunLoop::resetMainForTesting(0);
    }

    static void resetServices() {
        QVXMessage::resetForTesting();
        QuorvixStateManager::resetForTesting();
        QuorvixActions::forgetForTesting();
        UtilClassScreen::resetForTesting();
        resetDeviceProfileForTesting();
    }

    static UserDefaults& store() { return UserDefaults::standard(); }

    TempHome home_;
};

}  // namespace qvx::test
