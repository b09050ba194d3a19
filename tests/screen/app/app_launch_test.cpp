// Launch order, first-run flags, the one-time questions and the old single-drawing layout.

#include "app_fixture.h"

#include "engine/services/NotificationNames.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/SettingsKeys.h"
#include "platform/foundation/NotificationCenter.h"
#include "screen/app/AppWindow.h"
#include "screen/app/InfoViewController.h"
#include "screen/canvas/MainView.h"

#include <gtest/gtest.h>

namespace qvx::test {
namespace {

using S = tressimoipadAppDelegate;

// Launches the whole app on settings or files prepared beforehand, then checks which screen is the
// root, which flags were stored, which questions were asked and where old files went. The table
// tests run one app per row: forgetSettings() clears the last row's state, the row's values are
// stored, and launch() acts on them. Storing must come between those two calls, since the first
// wipes it and the second reads it.
class LaunchTest : public AppTest {};

TEST_F(LaunchTest, FirstRunShowsIntroThenDrawingScreenAndLaterRunsSkipIt) {
    launch();
    EXPECT_NE(dynamic_cast<InfoViewController*>(root()), nullptr);
    // The first drawing opens 0.01 s after launch, behind the intro.
    EXPECT_EQ(controller().drawing(), nullptr);
    shell_->advance(0.05);
    ASSERT_NE(controller().drawing(), nullptr);
    EXPECT_TRUE(controller().mainView()->isDrawingActive());
    EXPECT_TRUE(QuorvixStateManager::didfinishLoading());
    // The first activation wrote the first-run values.
    EXPECT_TRUE(store().boolForKey("run_yet_3.2.3"));
    EXPECT_TRUE(store().boolForKey("focus_circle_enabled"));
    EXPECT_FALSE(store().boolForKey("SOFT_ACTIVE"));
    EXPECT_TRUE(store().boolForKey("POINTILLISM_SHADER"));
    EXPECT_TRUE(store().boolForKey("POINTILLISM_SHADER_SOFT"));

    // Posted by hand in place of pressing the intro's button; the root is swapped before the post
    // returns.
    NotificationCenter::defaultCenter().post(notifications::kGetStarted);
    EXPECT_EQ(root(), &controller());
    // Gives the drawing screen time to reach full opacity.
    shell_->advance(1.5);
    ASSERT_TRUE(controller().isViewLoaded());
    EXPECT_DOUBLE_EQ(controller().view()->alpha(), 1.0);
    ViewController* overlay = delegate().overlayController();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->view()->superview(), &window());
    // Sibling order decides what lies in front, so the higher index puts the overlay above the
    // drawing screen.
    EXPECT_GT(overlay->view()->indexInSuperview(), controller().view()->indexInSuperview());

    // The defaults are read back from the file, so the intro is skipped only if the first run's
    // flag was really saved.
    restart();
    EXPECT_EQ(root(), &controller());
    EXPECT_TRUE(delegate().drawingScreenShown());
}

TEST_F(LaunchTest, ActivationMatrixOfOneTimeFlags) {
    struct Case {
        bool had321, had323, shading;
        bool firstRunValues, crossShade;
    } cases[] = {
        {false, false, false, true, false},
        {true, false, true, false, true},
        {true, false, false, false, false},
        {false, true, true, false, false},
        {true, true, true, false, false},
    };
    // First-run values need both version flags absent. Cross shading needs 3.2.1 present, 3.2.3
    // absent and shading on: row two gets it, row three lacks shading, and in row five 3.2.3
    // blocks it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.had321 << c.had323 << c.shading);
        forgetSettings();
        if (c.had321) store().setBool("run_yet_3.2.1", true);
        if (c.had323) store().setBool("run_yet_3.2.3", true);
        store().setBool("INTERSTROKE_SHADING", c.shading);
        launch();
        EXPECT_TRUE(store().boolForKey("run_yet_3.2.3"));
        // Tests presence rather than value, so this key serves as the sign that the first-run
        // values were written.
        EXPECT_EQ(store().objectIsPresent("POINTILLISM_SHADER_SOFT"), c.firstRunValues);
        EXPECT_EQ(store().boolForKey("LEGACY_CROSS_SHADE"), c.crossShade);
        // The app must end before the next row resets the services beneath it. launch() also
        // builds the new app before releasing the old one, so the two would otherwise overlap.
        app_->terminate();
        app_.reset();
    }
}

TEST_F(LaunchTest, UpgradeQuestionIsAskedAfterTheIntroEvenThoughActivationRanFirst) {
    // 3.2.1 without 3.2.3 makes this an upgrade. Activation then stores 3.2.3, so by the end of
    // the intro the stored flags alone no longer show that, and the question must still come.
    store().setBool("run_yet_3.2.1", true);
    std::vector<std::string> asked;
    launch([&](const AppPrompt& p, std::function<void(bool)> answer) {
        asked.push_back(p.title);
        answer(true);
    });
    EXPECT_NE(dynamic_cast<InfoViewController*>(root()), nullptr);
    EXPECT_TRUE(store().boolForKey("run_yet_3.2.3"));  // activation came first
    shell_->advance(4.0);
    NotificationCenter::defaultCenter().post(notifications::kGetStarted);
    // Comparing the whole list also proves that nothing else was asked and that the question came
    // once.
    ASSERT_EQ(asked, std::vector<std::string>{S::kSimplifyTitle});
    EXPECT_TRUE(store().boolForKey("LEGACY_TOOL_TRAY"));
}

TEST_F(LaunchTest, PointillismCheck) {
    struct Case {
        bool nagSet, shaderOff, had14;
        bool asks, shaderAfter;
    } cases[] = {
        {true, true, true, false, false},   // asked before: nothing
        {false, false, true, false, true},  // already on: nothing
        {false, true, true, true, false},   // the question, answered "Keep Original feel"
        {false, true, false, false, true},  // switched on silently
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nagSet << c.shaderOff << c.had14);
        forgetSettings();
        // Keeps the first-run values away, as they include POINTILLISM_SHADER = true and would
        // overwrite the value this row stores.
        store().setBool("run_yet_3.2.3", true);
        if (c.nagSet) store().setBool("POINTILLISM_SHADER_NAG", true);
        store().setBool("POINTILLISM_SHADER", !c.shaderOff);
        if (c.had14) store().setBool("run_yet_1.4", true);
        int asked = 0;
        launch([&](const AppPrompt& p, std::function<void(bool)> answer) {
            // Other prompts are answered too but not counted.
            if (p.title == S::kPointillismTitle) ++asked;
            answer(true);
        });
        // Only row three asks: not asked before, shader off, 1.4 present. Answering true leaves
        // the shader off, while row four, without 1.4, has it turned on unasked.
        EXPECT_EQ(asked, c.asks ? 1 : 0);
        EXPECT_EQ(store().boolForKey("POINTILLISM_SHADER"), c.shaderAfter);
        // Asked once: the check is marked done whenever it ran.
        EXPECT_EQ(store().boolForKey("POINTILLISM_SHADER_NAG"), c.nagSet || c.shaderOff);
        app_->terminate();
        app_.reset();
    }
}

TEST_F(LaunchTest, ResetHelpHintsForAnyNonZeroValue) {
    // 2 and 256 catch a test for exactly 1 and a narrowing to one byte, where 256 would become 0.
    for (std::int64_t v : {0, 1, 2, 256}) {
        SCOPED_TRACE(v);
        forgetSettings();
        store().setBool("run_yet_3.2.3", true);
        store().setInteger("reset_help_hints", v);
        // Counted after forgetSettings(), which resets the services, and before launch(), which
        // either clears the three or leaves them.
        for (int i = 0; i < 3; ++i) QuorvixActions::incrementAction(5);
        launch();
        EXPECT_EQ(QuorvixActions::getActionCount(5), v != 0 ? 0 : 3);
        EXPECT_EQ(store().integerForKey("reset_help_hints"), 0);
        // Holds in the reset rows as well, so clearing the counts must not lose the start recorded
        // by this same launch.
        EXPECT_GE(QuorvixActions::getActionCount(S::kActionQuorvixStarted), 1);
        app_->terminate();
        app_.reset();
    }
}

TEST_F(LaunchTest, OldSingleDrawingFilesMoveIntoTheLibrary) {
    writeFile(doc("screen_image"), "picture");
    writeFile(doc("screen_data"), "data");
    launch();
    // The clock has not moved, so no first drawing has opened and this record can only come from
    // the move. Its UUID is not known beforehand and is needed to name the new files.
    const auto first = controller().drawing_manager().getFirstUUID();
    ASSERT_TRUE(first);
    EXPECT_EQ(readFile(doc("screen_image_" + *first)), "picture");
    EXPECT_EQ(readFile(doc("screen_data_" + *first)), "data");
    EXPECT_FALSE(files::exists(doc("screen_image")));
    EXPECT_FALSE(files::exists(doc("screen_data")));
}

TEST_F(LaunchTest, OldPictureWithoutDataAddsNoRecordAndIsNotMovedTwice) {
    writeFile(doc("screen_image"), "picture");
    launch();
    EXPECT_EQ(controller().drawing_manager().drawingCount(), 0u);  // before the first drawing opens
    EXPECT_FALSE(files::exists(doc("screen_image")));
    int kept = 0;
    // The new UUID has no record to read it from, so the moved picture is found by its prefix;
    // rfind from position 0 matches only at the start of the name.
    for (const auto& name : IOManager::getAllFiles())
        if (name.rfind("screen_image_", 0) == 0) ++kept;
    EXPECT_EQ(kept, 1);
}

TEST_F(LaunchTest, WindowAlwaysTakesTheScreenBounds) {
    AppWindow w;
    // An offset, an empty and an oversized rect: the requested frame has no effect on the result.
    for (Rect r : {Rect{{10, 20}, {30, 40}}, Rect{{-5, 0}, {0, 0}}, Rect{{0, 0}, {5000, 5000}}}) {
        w.setFrame(r);
        EXPECT_EQ(w.frame(), Screen::main().bounds());
    }
}

}  // namespace
}  // namespace qvx::test
