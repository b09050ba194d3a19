// Controls: the touch events a tracked touch sends, segment and page choices, toolbar items,
// and text that actually reaches the screen.

#include "ui_test_support.h"

#include "platform/graphics/PixelFormat.h"
#include "platform/ui/BlurView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

using namespace qvx;

namespace {

// Exercises buttons, segmented controls, page controls and toolbars mostly without a window, by
// calling the tracking methods a touch would reach and recording the actions that come back.
// Tracking points are in the control's own coordinates. One pattern recurs: a user's touch reports
// a change, while setting the same value from code stays silent. The last test does use a shell
// and a window, because it checks rendered pixels.
class ControlsTest : public test::UiTest {};


TEST_F(ControlsTest, TrackingSendsTouchEventsInsideAndOutside) {
    auto button = View::make<Button>(makeRect(0, 0, 40, 20));
    std::vector<std::string> log;
    auto on = [&](std::uint32_t e, const char* name) {
        // The name is copied into the action, since the parameter is gone by the time the action
        // runs. The log is held by reference so that the actions share one list.
        button->addAction(e, [&log, name](InterfaceObject*, const Event*) { log.push_back(name); });
    };
    on(ControlEventTouchDown, "down");
    on(ControlEventTouchDragInside, "dragInside");
    on(ControlEventTouchDragExit, "exit");
    on(ControlEventTouchDragOutside, "dragOutside");
    on(ControlEventTouchUpInside, "upInside");
    on(ControlEventTouchUpOutside, "upOutside");
    on(ControlEventTouchCancel, "cancel");

    button->beginTracking({5, 5});
    EXPECT_TRUE(button->isHighlighted());
    button->continueTracking({60, 5});    // within the 70-point slack: still inside
    // This one step sends two events, the exit and then the drag outside, and also removes the
    // highlight.
    button->continueTracking({200, 5});   // left it
    EXPECT_FALSE(button->isHighlighted());
    button->endTracking({200, 5});
    button->beginTracking({5, 5});
    // (39, 19) is just inside the far corner of the 40 x 20 button, so the touch ends as an up
    // inside.
    button->endTracking({39, 19});
    button->beginTracking({5, 5});
    button->cancelTracking();
    EXPECT_EQ(log, (std::vector<std::string>{"down", "dragInside", "exit", "dragOutside", "upOutside",
                                             "down", "upInside", "down", "cancel"}));

    log.clear();
    button->setEnabled(false);
    button->beginTracking({5, 5});
    button->endTracking({5, 5});
    button->sendActions(ControlEventTouchUpInside);
    EXPECT_TRUE(log.empty());  // a disabled control sends nothing and takes no touches
    EXPECT_EQ(button->hitTest({5, 5}, nullptr), nullptr);

    // A handler may remove actions (even its own) while actions are being sent.
    button->setEnabled(true);
    button->removeAllActions();
    // Declared ahead of the action and captured by reference, because the id is known only once
    // addAction has returned. The handler reads it later, when it is called.
    Control::ActionId self = 0;
    int calls = 0;
    self = button->addAction(ControlEventTouchUpInside, [&](InterfaceObject*, const Event*) {
        ++calls;
        button->removeAction(self);
    });
    button->sendActions(ControlEventTouchUpInside);
    // The second send finds no action left, so the count stays at 1.
    button->sendActions(ControlEventTouchUpInside);
    EXPECT_EQ(calls, 1);
}

TEST_F(ControlsTest, ButtonStatesFallBackToNormal) {
    Button b;
    b.setTitle("Pencil");
    b.setTitle("Pencil on", ControlStateSelected);
    EXPECT_EQ(b.currentTitle(), "Pencil");
    b.setSelected(true);
    EXPECT_EQ(b.currentTitle(), "Pencil on");
    b.setHighlighted(true);  // selected and highlighted: the selected title, as the most specific
    EXPECT_EQ(b.currentTitle(), "Pencil on");
    b.setSelected(false);
    // The button is still highlighted here, but no title was set for that state, so the normal one
    // is used.
    EXPECT_EQ(b.currentTitle(), "Pencil");
}

TEST_F(ControlsTest, SegmentsAndPagesChangeOnTapsAndReportIt) {
    auto seg = View::make<SegmentedControl>(makeRect(0, 0, 90, 30), std::vector<std::string>{"A", "B", "C"});
    int changes = 0;
    seg->addAction(ControlEventValueChanged, [&](InterfaceObject*, const Event*) { ++changes; });
    // Three segments share 90 points, 30 each, so x = 70 falls in the third one, index 2.
    seg->beginTracking({70, 10});
    seg->endTracking({70, 10});
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    EXPECT_EQ(changes, 1);
    seg->setSelectedSegmentIndex(7);  // out of range: ignored
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    // Clearing the selection is allowed, unlike the out-of-range index above, which left it alone.
    seg->setSelectedSegmentIndex(SegmentedControl::kNoSegment);
    EXPECT_EQ(changes, 1);  // programmatic changes send nothing
    seg->removeSegment(0);
    // Removing a segment moves the later ones down by one, so stored indices have to be adjusted
    // by the caller.
    EXPECT_EQ(seg->titleForSegment(0), "B");

    auto pages = View::make<PageControl>(makeRect(0, 0, 100, 37));
    pages->setNumberOfPages(3);
    int pageChanges = 0;
    pages->addAction(ControlEventValueChanged, [&](InterfaceObject*, const Event*) { ++pageChanges; });
    // A tap in the right part goes one page forward and a tap in the left part one page back. It
    // does not jump to a page under the finger.
    pages->beginTracking({90, 10});
    pages->endTracking({90, 10});
    EXPECT_EQ(pages->currentPage(), 1);
    pages->beginTracking({5, 10});
    pages->endTracking({5, 10});
    pages->beginTracking({5, 10});
    pages->endTracking({5, 10});  // already at the first page: no change, no event
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(pageChanges, 2);
    pages->setCurrentPage(9);
    // An index past the end is clamped to the last page, 2 of 0 to 2, whereas the segmented
    // control ignores one.
    EXPECT_EQ(pages->currentPage(), 2);
    pages->setNumberOfPages(1);
    // Reducing the number of pages pulls the current page back into range.
    EXPECT_EQ(pages->currentPage(), 0);
}

TEST_F(ControlsTest, ToolbarItemsAreReplaceableAndFireTheirActions) {
    auto bar = View::make<Toolbar>(makeRect(0, 0, 300, 44));
    std::vector<std::string> fired;
    auto item = [&](std::string title) {
        // The title is copied into the action so that it outlives this call, while the list of
        // fired titles is shared by reference.
        return std::make_shared<BarButtonItem>(title, [&fired, title](InterfaceObject*, const Event*) {
            fired.push_back(title);
        });
    };
    auto cancel = std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel);
    auto space = std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace);
    auto select = item("Select");
    bar->setItems({cancel, space, select});
    // The frames checked below are valid only after layout has run.
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->indexOfItem(select.get()), 2);
    ASSERT_NE(bar->buttonForItem(select.get()), nullptr);
    // A flexible space takes up room but has no button, so callers must expect null for it.
    EXPECT_EQ(bar->buttonForItem(space.get()), nullptr);
    EXPECT_EQ(bar->buttonForItem(cancel.get())->currentTitle(), "Cancel");
    // The flexible space pushes the last item to the right edge.
    const Rect f = bar->buttonForItem(select.get())->frame();
    // The bar is 300 points wide and the last button ends at 292, which leaves a margin of 8.
    EXPECT_NEAR(f.origin.x + f.size.width, 292, 1e-9);

    Button* b = bar->buttonForItem(select.get());
    b->beginTracking({1, 1});
    b->endTracking({1, 1});
    EXPECT_EQ(fired, (std::vector<std::string>{"Select"}));

    auto done = item("Done");
    bar->replaceItem(2, done);
    // -1 stands for an item that is not in the bar.
    EXPECT_EQ(bar->indexOfItem(select.get()), -1);
    EXPECT_EQ(bar->items()[2], done);
    done->setEnabled(false);
    // Disabling the item reaches the button that already shows it, without replacing the item
    // again.
    EXPECT_FALSE(bar->buttonForItem(done.get())->isEnabled());
    done->trigger();
    // The count is still 1 from the earlier tap: a disabled item does not fire even when triggered
    // directly.
    EXPECT_EQ(fired.size(), 1u);
    bar->replaceItem(9, done);  // out of range: ignored
    EXPECT_EQ(bar->items().size(), 3u);
}

TEST_F(ControlsTest, LabelTextAndFrostedPanelsReachTheScreen) {
    HeadlessShell shell(test::tinyProfile(120, 40));
    auto window = View::make<Window>(makeRect(0, 0, 120, 40));
    window->setBackgroundColor(Color(1, 1, 1, 1));
    auto label = View::make<Label>(makeRect(0, 0, 120, 40));
    label->setText("Hello");
    label->setFont(Font::boldSystem(24));
    window->addSubview(label);
    window->makeKeyAndVisible();
    ImageRef img = shell.renderScreen();
    int dark = 0;
    for (int y = 0; y < img->height(); ++y)
        for (int x = 0; x < img->width(); ++x) dark += redOf(img->pixel(x, y)) < 64;
    EXPECT_GT(dark, 200);  // the glyphs are drawn; their exact shape belongs to the font
    // The empty size is not treated as a limit. The label answers with the natural width of its
    // text, which fits the 120-point window.
    EXPECT_GT(label->sizeThatFits({}).width, 40);
    EXPECT_LT(label->sizeThatFits({}).width, 120);

    // The text is removed so that the pixel sampled below shows the frost over plain white and no
    // glyph.
    label->setText("");
    auto frost = View::make<BlurView>(makeRect(0, 0, 120, 40), BlurStyle::Dark);
    window->addSubview(frost);
    img = shell.renderScreen();
    const PixelWord p = img->pixel(10, 10);
    EXPECT_LT(redOf(p), 128);  // a dark frost over white
    EXPECT_EQ(frost->contentView()->frame(), frost->bounds());
}

}  // namespace
