// The drawing controller's canvas fit, thumbnail size, drawing switches and the intro pages.

#include "app_fixture.h"

#include "engine/model/Drawing.h"
#include "engine/services/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "screen/app/InfoViewController.h"
#include "screen/app/TutorialContentController.h"
#include "screen/canvas/MainView.h"

#include <gtest/gtest.h>

#include <numbers>

namespace qvx::test {
namespace {

// Checks the size formulas and the intro page factory as plain calls, and the rest on an app or
// window driven by the virtual clock. ControllerTest launches past the first run and waits for a
// drawing, so its tests can use the open one at once. IntroTest leaves launching to each test,
// because one needs the whole app and the other only a single page in a window of its own.
TEST(CanvasFit, SizesForLayerAndScreen) {
    struct Case {
        Size layer, points, pixels, expected;
    } cases[] = {
        {{1536, 2048}, {768, 1024}, {1536, 2048}, {768, 1024}},  // the screen's aspect
        {{1536, 2048}, {390, 844}, {1170, 2532}, {390, 520}},    // fit to the width
        {{600, 800}, {390, 844}, {1170, 2532}, {633, 844}},      // fit to the height, wider
    };
    for (const Case& c : cases) {
        // The last two rows share screen and 3:4 aspect, so the layer's own size must decide the
        // fit. The 1536-wide layer gives 390 * 2048 / 1536 = 520 high; the 600-wide one gives 844
        // * 600 / 800 = 633 wide, past the 390-point screen.
        const Size s = drawingViewController::fittedCanvasSize(c.layer, c.points, c.pixels);
        EXPECT_NEAR(s.width, c.expected.width, 1e-9);
        EXPECT_NEAR(s.height, c.expected.height, 1e-9);
    }
}

TEST(Thumbnail, PhoneAndTabletSizes) {
    const Size phone = drawingViewController::thumbnailSize({375, 667}, true);
    EXPECT_EQ(phone.height, 150);
    // About 84.33. The comparison is exact, so the expected value has to be narrowed to float just
    // as the result is.
    EXPECT_EQ(phone.width, double(float(150.0 / 667.0 * 375.0)));
    EXPECT_EQ(drawingViewController::thumbnailSize({768, 1024}, false).height, 200);
}

class ControllerTest : public AppTest {
protected:
    void SetUp() override {
        // Must be stored before launch(), whose activation reads and writes the first-run flags.
        store().setBool("run_yet_3.2.3", true);
        launch();
        // The first drawing opens only once the clock moves. A fatal failure in SetUp keeps the
        // test body from running, so no test dereferences a null drawing.
        shell_->advance(0.05);
        ASSERT_NE(controller().drawing(), nullptr);
    }
};

TEST_F(ControllerTest, LoadingTheOpenDrawingPostsNothing) {
    int posts = 0;
    // Registered after the launch, so posts made while the first drawing opened are not counted.
    auto token = NotificationCenter::defaultCenter().addObserver(notifications::kColorChanged,
                                                                 [&](const Notification&) { ++posts; });
    Drawing* open = controller().drawing();
    // Pointer equality: the same object comes back, not a copy read again from storage.
    EXPECT_EQ(controller().loadDrawing(open->uuid()), open);
    EXPECT_EQ(posts, 0);
}

TEST_F(ControllerTest, SwitchingDrawingsAndReadingTheOpenOneAgain) {
    Drawing* first = controller().drawing();
    const std::string firstUuid = first->uuid();
    first->setDirty(true);
    // Archived first so that the read below has a stored drawing to find.
    controller().archiveData(false, 1, false, false, true);
    // The open drawing read again with SkipCheck is a second object.
    auto again = controller().getDrawing(firstUuid, true);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again.get(), controller().drawing());

    const std::string other = controller().drawing_manager().createNewToken()->UUID;
    controller().drawing_manager().insertDrawingAtFront(other);
    // Counting starts just before the switch, so the single post expected below belongs to
    // loadDrawing(other) and not to the earlier read.
    int posts = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(notifications::kColorChanged,
                                                                 [&](const Notification&) { ++posts; });
    Drawing* d = controller().loadDrawing(other);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->uuid(), other);  // no file yet: a new drawing under the UUID
    EXPECT_EQ(controller().drawing(), d);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(controller().drawing_manager().activeUUID(), other);
}

TEST_F(ControllerTest, LegacyOrientationBecomesTheRecordsRotation) {
    Drawing& d = *controller().drawing();
    // The rotation lives on the library record, not on the drawing, so a record must exist before
    // the conversion. The returned token is read again afterwards, which shows that this very
    // record was changed.
    auto token = controller().drawing_manager().insertDrawingAtFront(d.uuid());
    ASSERT_NE(token, nullptr);
    d.setLegacyOrientation(2);
    controller().shouldInvertDrawing(d);
    EXPECT_DOUBLE_EQ(token->rotation, std::numbers::pi);
}

TEST_F(ControllerTest, TransitionLandsOnAQuarterTurnAndFaceDownIsIgnored) {
    controller().transitionByAngle(std::numbers::pi / 2);
    const AffineTransform& t = controller().canvasContainer()->transform();
    // In floating point cos(pi / 2) is about 6e-17, not 0, so exact equality holds only if the
    // matrix entries are snapped to whole numbers.
    for (double v : {t.a, t.b, t.c, t.d}) EXPECT_EQ(v, std::round(v));
    EXPECT_NEAR(std::fabs(controller().viewRotation()), std::numbers::pi / 2, 1e-6);

    setDeviceOrientation(3);
    controller().handleOrientationDidChange();
    const int landscape = controller().last_good_orientation();
    // Without this the loop below could pass on a value that was never set.
    EXPECT_NE(landscape, 0);
    for (int flat : {0, 5, 6}) {
        setDeviceOrientation(flat);
        controller().handleOrientationDidChange();
        EXPECT_EQ(controller().last_good_orientation(), landscape) << flat;
    }
}

TEST(IntroPages, FactoryByIndex) {
    // Indices 2 and 3 share an interface file, so only PageIndex tells those pages apart.
    struct Case {
        unsigned index;
        const char* file;
    } cases[] = {{0, "Intro_iPhone"}, {1, nullptr}, {2, "TutorialContent_iPad"}, {3, "TutorialContent_iPad"}, {4, nullptr}};
    for (const Case& c : cases) {
        auto page = TutorialContentController::contentControllerForPageIndex(c.index);
        if (!c.file) {
            EXPECT_EQ(page, nullptr) << c.index;
            continue;
        }
        ASSERT_NE(page, nullptr) << c.index;
        EXPECT_EQ(page->interfaceName(), c.file);
        EXPECT_EQ(page->PageIndex(), c.index);
    }
}

class IntroTest : public AppTest {};

TEST_F(IntroTest, ButtonAppearsAfterThreeSecondsAndStartsDrawing) {
    launch();
    auto* intro = dynamic_cast<InfoViewController*>(root());
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(intro->NextButton(), nullptr);
    ASSERT_NE(intro->currentPageController(), nullptr);
    EXPECT_EQ(intro->NextButton()->alpha(), 0);
    // Null here because the button is not shown yet; after the fade the same call is null for
    // another reason, the missing page at index 1.
    EXPECT_EQ(intro->pageAfter(*intro->currentPageController()), nullptr);
    shell_->advance(3.5);
    EXPECT_EQ(intro->pageAfter(*intro->currentPageController()), nullptr);  // still fading in
    shell_->advance(0.5);
    EXPECT_EQ(intro->NextButton()->alpha(), 1);
    EXPECT_EQ(intro->pageAfter(*intro->currentPageController()), nullptr);  // index 1 has no page
    EXPECT_EQ(intro->NextButton()->currentTitle(), InfoViewController::kStartTitle);
    // Sends the action directly, without a touch. The root changes within the call, as the clock
    // is not advanced before the check.
    intro->NextButton()->sendActions(ControlEventTouchDown);
    EXPECT_EQ(root(), &controller());
}

TEST_F(IntroTest, TagOnePagePostsReadyToConfigureAfterFourSeconds) {
    auto page = TutorialContentController::contentControllerForPageIndex(2);
    ASSERT_NE(page, nullptr);
    auto w = View::make<Window>(Screen::main().bounds());
    w->setRootViewController(page);
    w->makeKeyAndVisible();
    int posts = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(notifications::kReadyToConfigure,
                                                                 [&](const Notification&) { ++posts; });
    // The two steps end at 3.9 s and 4.2 s, one on each side of the four-second mark. No app is
    // launched here; the fixture's shell alone supplies the clock.
    shell_->advance(3.9);
    EXPECT_EQ(posts, 0);
    shell_->advance(0.3);
    EXPECT_EQ(posts, 1);
}

}  // namespace
}  // namespace qvx::test
