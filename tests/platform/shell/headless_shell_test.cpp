// The headless shell: the device profile it shows and its frames on the virtual clock.

#include "platform/foundation/RunLoop.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qvx;

namespace {

// Builds a headless shell either from the QUORVIX_DEVICE variable or from an explicit profile,
// then checks the screen it reports and the pixels it composes. The main run loop is shared by the
// whole process, so it is reset before a shell exists and again afterwards. Teardown also clears
// the variable, so a device chosen here does not reach a later test.
class HeadlessShellTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::resetMainForTesting(); }
    void TearDown() override {
        ::unsetenv("QUORVIX_DEVICE");
        RunLoop::resetMainForTesting();
    }
};

TEST_F(HeadlessShellTest, TheDeviceComesFromTheEnvironment) {
    struct Case {
        const char* value;
        double width, height;
        UserInterfaceIdiom idiom;
    } cases[] = {
        {nullptr, 768, 1024, UserInterfaceIdiom::Tablet},
        {"tablet", 768, 1024, UserInterfaceIdiom::Tablet},
        {"phone", 375, 667, UserInterfaceIdiom::Phone},
        {"toaster", 768, 1024, UserInterfaceIdiom::Tablet},  // unknown: logged, the tablet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The variable has to be set before the shell is constructed, since the shell is given no
        // profile and takes it from the environment.
        if (c.value) ::setenv("QUORVIX_DEVICE", c.value, 1);
        else ::unsetenv("QUORVIX_DEVICE");
        HeadlessShell shell;
        EXPECT_EQ(shell.screen().bounds(), makeRect(0, 0, c.width, c.height));
        EXPECT_EQ(shell.screen().scale(), 2);
        EXPECT_EQ(shell.screen().idiom(), c.idiom);
        const ImageRef img = shell.renderScreen();
        ASSERT_TRUE(img);
        // Images are measured in pixels, two per point: the tablet gives 1536 x 2048, the phone
        // 750 x 1334.
        EXPECT_EQ(img->width(), int(c.width * 2));
        EXPECT_EQ(img->height(), int(c.height * 2));
    }
}

TEST_F(HeadlessShellTest, FramesStepOnTheVirtualClockAndEndWithACompositorPass) {
    HeadlessShell shell(ScreenProfile::phone());
    EXPECT_TRUE(RunLoop::main().usesVirtualClock());
    auto window = View::make<Window>(shell.screen().bounds());
    window->setBackgroundColor(Color(0, 0, 1, 1));
    window->makeKeyAndVisible();
    shell.advance(0.5);
    EXPECT_NEAR(double(shell.framesShown()), 30, 1);
    EXPECT_EQ(shell.compositor().compositeCount(), 1u);  // drawn once; nothing changed after
    EXPECT_EQ(shell.compositor().snapshot()->pixel(10, 10), 0xff0000ffu);
    window->orderOut();
    // The snapshot holds the last composited frame, so a further frame has to run before the
    // window's absence shows.
    shell.stepFrame();
    EXPECT_EQ(shell.compositor().snapshot()->pixel(10, 10), 0xff000000u);  // the bare screen
}

}  // namespace
