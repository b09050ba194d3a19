#pragma once
// Shared set-up for the view-layer tests: a fresh main run loop on the virtual clock, no first
// responder, and a small virtual screen.

#include "platform/foundation/RunLoop.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/ScreenProfile.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvx::test {

inline ScreenProfile tinyProfile(double w = 40, double h = 30, double scale = 2) {
    return ScreenProfile{"tiny", {w, h}, scale, UserInterfaceIdiom::Tablet, false};
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::resetMainForTesting();
        if (Responder* r = Responder::firstResponder()) r->resignFirstResponder();
    }
    void TearDown() override { RunLoop::resetMainForTesting(); }
};

}  // namespace qvx::test
