// Tool switching from the tray's buttons, the pencil slot's swipe, the default-pencil request
// and the stylus's double-tap, over the drawing's real tool stack.

#include "overlay_fixture.h"

#include "engine/services/NotificationNames.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/InterfaceLoader.h"

namespace qvx::test {
namespace {

using namespace settings;

// Drives the overlay controller through its public entry points and checks what reaches the
// drawing's tool stack, the tray buttons, the puck and the recorded action counts. Controller,
// drawing, buttons and settings store come from the base fixture, and the tests start with the
// hard pencil as the one tool on the stack. Choosing the eraser pushes it above the pencil, and
// going back to a pencil pops it, so stack size is checked along with the active tool.
// Notifications are handled inside post(), which is why the expectations can follow a post
// directly.
class OverlayTools : public OverlayTest {
protected:
    // Converted to int so that the expectations can compare it with plain literals.
    int count(int action) { return int(QuorvixActions::getActionCount(action)); }
};

// The state the other tests build on: the hard pencil holds the slot and the soft pencil's button
// stays hidden until its setting is on.
TEST_F(OverlayTools, StartsOnTheHardPencilSlot) {
    EXPECT_EQ(controller->getActivePencilButton(), hard.get());
    EXPECT_TRUE(hard->isSelected());
    EXPECT_TRUE(pencil->isHidden());
}

TEST_F(OverlayTools, EraserAndPencilRoundTrip) {
    Drawing& d = drawing();
    controller->selectEraserAction();
    EXPECT_EQ(d.active_tool(), d.eraser());
    EXPECT_TRUE(eraserBtn->isSelected());
    EXPECT_FALSE(hard->isSelected());
    // Mode 0 goes with the eraser and 1 with a pencil, and the delegate must change along with it.
    EXPECT_EQ(puck.mode, 0);
    EXPECT_EQ(puck.delegate, d.eraser().get());
    EXPECT_EQ(controller->selectionHaptics(), 1u);
    controller->selectEraser();  // already the eraser: the stack does not grow
    // Two entries: the hard pencil at the bottom and one eraser above it. A second push would make
    // three, and one pop would no longer lead back to the pencil.
    EXPECT_EQ(d.toolStack().size(), 2u);

    controller->selectPencil();
    EXPECT_EQ(d.active_tool(), d.hardpencil());
    EXPECT_EQ(puck.mode, 1);
    EXPECT_EQ(puck.delegate, d.hardpencil().get()) << "the circle shows the pencil drawn with";
    EXPECT_FALSE(eraserBtn->isSelected());

    // The pencil button pops the eraser too; on a pencil it asks for the colour dots.
    controller->selectEraser();
    controller->pencilButtonSelected(hard.get());
    EXPECT_EQ(d.active_tool(), d.hardpencil());
    int tapped = 0;
    auto t = NotificationCenter::defaultCenter().addObserver(notifications::kToolTapped,
                                                             [&](const Notification&) { ++tapped; });
    // The observer was added after the first press, which popped the eraser, so the single tap
    // counted here comes from pressing the button while its pencil is already active.
    controller->pencilButtonSelected(hard.get());
    EXPECT_EQ(tapped, 1);
    EXPECT_EQ(d.toolStack().size(), 1u);
}

TEST_F(OverlayTools, ButtonsOnlyEndADragInProgress) {
    struct Tray : ToolTrayControl {
        void finishDrag() override { ++finished; }
        int finished = 0;
    } tray;
    controller->setTrayControl(&tray);
    controller->setMenuDragging(true);
    controller->selectEraserAction();
    controller->pencilButtonSelected(hard.get());
    // One finishDrag for each of the two buttons pressed while the menu was being dragged.
    EXPECT_EQ(tray.finished, 2);
    EXPECT_EQ(drawing().active_tool(), drawing().hardpencil());
    // The hard pencil alone proves little, since eraser and then pencil button would also end
    // there. The haptic count does: a real switch through selectEraserAction raises it to 1.
    EXPECT_EQ(controller->selectionHaptics(), 0u);
}

TEST_F(OverlayTools, SwipeBetweenSoftAndHardPencil) {
    Drawing& d = drawing();
    // Without "SOFT_ACTIVE" the soft pencil is out of reach: nothing, not even the haptic.
    controller->swipePencilAction(hard.get());
    EXPECT_EQ(d.active_tool(), d.hardpencil());
    EXPECT_EQ(controller->selectionHaptics(), 0u);
    EXPECT_EQ(count(OverLayController::kActionSoftPencilSelected), 0);

    // Set on the live controller, with nothing rebuilt, so the next swipe has to see the new
    // value.
    store().setBool(std::string(kSoftActive.key), true);
    controller->swipePencilAction(hard.get());
    EXPECT_EQ(d.active_tool(), d.sketchpencil()) << "the soft pencil draws once its button shows";
    EXPECT_EQ(controller->getActivePencilButton(), pencil.get());
    EXPECT_TRUE(pencil->isSelected());
    EXPECT_EQ(count(OverLayController::kActionSoftPencilSelected), 1);

    // The sender is the button being swiped away from: hard leads to soft, and soft back to hard.
    controller->swipePencilAction(pencil.get());
    EXPECT_EQ(d.active_tool(), d.hardpencil());
    // Swiping there and back leaves one tool, so pencils replace each other and do not pile up as
    // the eraser does.
    EXPECT_EQ(d.toolStack().size(), 1u);
    EXPECT_EQ(controller->getActivePencilButton(), hard.get());
    EXPECT_EQ(count(OverLayController::kActionHardPencilSelected), 1);

    // The eraser button as sender deselects all and switches nothing.
    controller->swipePencilAction(eraserBtn.get());
    EXPECT_EQ(d.active_tool(), d.hardpencil());
    EXPECT_FALSE(hard->isSelected());
}

TEST_F(OverlayTools, DefaultPencilRequestLeavesTheEraserForTheHardPencil) {
    Drawing& d = drawing();
    controller->selectEraser();
    NotificationCenter::defaultCenter().post(notifications::kRequestDefaultPencil);
    EXPECT_EQ(d.active_tool(), d.hardpencil());
    // The eraser was popped; the hard pencil was not pushed a second time above it.
    EXPECT_EQ(d.toolStack().size(), 1u);
    EXPECT_EQ(count(OverLayController::kActionHardPencilSelected), 1);
    EXPECT_EQ(controller->getActivePencilButton(), hard.get());
    // Asked again on the hard pencil, it keeps a tool to draw with.
    NotificationCenter::defaultCenter().post(notifications::kRequestDefaultPencil);
    EXPECT_EQ(d.active_tool(), d.hardpencil());
}

TEST_F(OverlayTools, StylusOnTheEraserUsesThePressureEraserAndFingerGetsTheEraserBack) {
    Drawing& d = drawing();
    ASSERT_TRUE(d.pressure_eraser());
    // Were the two erasers the same object, the checks below could not tell a substitution from
    // none.
    ASSERT_NE(d.pressure_eraser(), d.eraser());
    controller->selectEraser();
    // The last argument of sample() tells the touch types apart: 2 is the stylus and 0 a finger.
    // The eraser is swapped when the stroke starts, not when the tool is chosen.
    controller->StrokeStart(sample(10, 100, 2));
    EXPECT_EQ(d.active_tool(), d.pressure_eraser());
    controller->StrokeEnd(sample(11, 100, 2));
    controller->StrokeStart(sample(10, 100, 0));
    EXPECT_EQ(d.active_tool(), d.eraser());
    controller->StrokeEnd(sample(11, 100, 0));
    // One selectPencil must still reach the pencil after the erasers have been exchanged on the
    // stack.
    controller->selectPencil();
    EXPECT_EQ(d.active_tool(), d.hardpencil());
}

TEST_F(OverlayTools, StylusDoubleTap) {
    Drawing& d = drawing();
    struct Case {
        PencilTapAction action;
        bool toggles;
        bool asksForColours;
    };
    const Case cases[] = {{PencilTapAction::SwitchEraser, true, false},
                          {PencilTapAction::SwitchPrevious, true, false},
                          {PencilTapAction::ShowColorPalette, false, true},
                          {PencilTapAction::Ignore, false, false}};
    // The cases share one controller, so the order matters: SwitchEraser goes from pencil to
    // eraser, SwitchPrevious back to the pencil, and the last two run on the pencil. Hence each
    // result is compared with the state just before the tap.
    for (const Case& c : cases) {
        int colours = 0;
        auto o = NotificationCenter::defaultCenter().addObserver(notifications::kColorRequested,
                                                                 [&](const Notification&) { ++colours; });
        const bool wasEraser = controller->isEraser();
        controller->pencilInteractionDidTap(c.action);
        EXPECT_EQ(controller->isEraser() != wasEraser, c.toggles) << int(c.action);
        EXPECT_EQ(colours > 0, c.asksForColours) << int(c.action);
    }
    // Back to a pencil, then the guards: during a stroke and in the gallery nothing happens.
    if (controller->isEraser()) controller->selectPencil();
    controller->StrokeStart(sample(10, 100, 2));
    // The stroke begun above is still open, so the tap must not change the tool under it.
    controller->pencilInteractionDidTap(PencilTapAction::SwitchEraser);
    EXPECT_EQ(d.active_tool(), d.hardpencil());
    controller->StrokeEnd(sample(11, 100, 2));
    QuorvixStateManager::globalState().setState(QVXState_ViewingGallery);
    controller->pencilInteractionDidTap(PencilTapAction::SwitchEraser);
    EXPECT_EQ(d.active_tool(), d.hardpencil());
}

TEST_F(OverlayTools, ColourChangeReachesTheCanvas) {
    NotificationCenter::defaultCenter().post(notifications::kColorChanged, Color(1, 0, 0, 1));
    // A payload of the wrong type must be dropped: one colour arrives at the host from two posts.
    NotificationCenter::defaultCenter().post(notifications::kColorChanged, std::string("not a colour"));
    ASSERT_EQ(host.colors.size(), 1u);
    EXPECT_DOUBLE_EQ(host.colors[0].red(), 1.0);
}

TEST_F(OverlayTools, ColorizeFillsTheMaskAndKeepsTheIconElsewhere) {
    // A 4 x 2 icon, grey; the mask covers the left half only.
    auto icon = BitmapContext::create(4, 2);
    icon->setFillColor(0.5, 0.5, 0.5, 1);
    icon->fillRect(makeRect(0, 0, 4, 2));
    auto mask = BitmapContext::create(4, 2);
    mask->setFillColor(0, 0, 0, 1);
    mask->fillRect(makeRect(0, 0, 2, 2));
    ImageRef out = OverLayController::colorizeImage(icon->makeImage(), Color(1, 0, 0, 1), mask->makeImage());
    ASSERT_TRUE(out);
    auto px = BitmapContext::createFromImage(*out);
    // Read from the icon itself, so the test does not depend on how 0.5 rounds to a byte.
    const PixelWord grey = icon->pixel(3, 0);
    EXPECT_EQ(px->pixel(0, 0), makePixel(255, 255, 0, 0));
    EXPECT_EQ(px->pixel(1, 1), makePixel(255, 255, 0, 0));
    EXPECT_EQ(px->pixel(3, 0), grey);
    // Column 2 is the first one outside the mask, which covers columns 0 and 1, so this pins the
    // edge.
    EXPECT_EQ(px->pixel(2, 1), grey);
    // Without an icon the result is null, even with a valid mask.
    EXPECT_FALSE(OverLayController::colorizeImage(nullptr, Color::black(), mask->makeImage()));
}

TEST_F(OverlayTools, RegisteredForTheMainInterfaceFile) {
    OverLayController::registerInterfaceClass(ClassRegistry::shared());
    // Made by its name as a string, then cast: a null result means the name is not registered or
    // yields another type.
    auto made = std::dynamic_pointer_cast<OverLayController>(ClassRegistry::shared().make("OverLayController"));
    EXPECT_TRUE(made);
}

}  // namespace
}  // namespace qvx::test
