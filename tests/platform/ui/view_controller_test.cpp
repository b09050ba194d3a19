// Controllers' life cycle, children and modal presentation, and the display link, on the
// headless shell's virtual clock.

#include "ui_test_support.h"

#include "platform/ui/DisplayLink.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <string>
#include <vector>

using namespace qvx;

namespace {

using Log = std::vector<std::string>;

// Checks the order in which controllers load, appear, lay out and disappear, who owns a presented
// controller, and when a display link fires. The logging controllers of a test write to one list,
// so the order between a presenter and its sheet can be compared as well as the order within one
// controller. Some effects come at once and others need the loop, so the tests check state before
// and after they step the shell.
class Logged : public ViewController {
public:
    Logged(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + ".didLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    void viewWillLayoutSubviews() override { log_.push_back(name_ + ".willLayout"); }

private:
    std::string name_;
    // A reference to the fixture's list, which must outlive the controller.
    Log& log_;
};

class ControllerTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        shell = std::make_unique<HeadlessShell>(test::tinyProfile(100, 100));
        window = View::make<Window>(makeRect(0, 0, 100, 100));
    }
    void TearDown() override {
        // The log is declared after the window and would be destroyed before it. Releasing the
        // window here means the controllers it holds go while the log still exists.
        window.reset();
        shell.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<HeadlessShell> shell;
    std::shared_ptr<Window> window;
    Log log;
};

TEST_F(ControllerTest, RootControllerLoadsAppearsAndLaysOut) {
    auto root = ViewController::make<Logged>("root", log);
    EXPECT_FALSE(root->isViewLoaded());
    window->setRootViewController(root);
    // Giving the window a root loads the view at once, but the window is not visible yet, so
    // nothing appears.
    EXPECT_EQ(log, (Log{"root.didLoad"}));
    EXPECT_EQ(root->view()->frame(), window->bounds());
    // The chain runs from the view to its controller and from there to the window.
    EXPECT_EQ(root->view()->nextResponder(), root.get());
    EXPECT_EQ(root->nextResponder(), window.get());
    window->makeKeyAndVisible();
    // The frame gives layout its turn, so willLayout can be checked after the appearance calls.
    shell->stepFrame();
    EXPECT_EQ(log, (Log{"root.didLoad", "root.willAppear", "root.didAppear", "root.willLayout"}));
    EXPECT_TRUE(window->isKeyWindow());
}

TEST_F(ControllerTest, ModalPresentationCompletesOnTheLoopAndDismissRestores) {
    auto root = ViewController::make<Logged>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Drops the root's start-up entries, so that the list below holds just the presentation.
    log.clear();

    auto sheet = ViewController::make<Logged>("sheet", log);
    bool presented = false;
    root->presentViewController(sheet, true, [&] {
        presented = true;
        log.push_back("completion");
    });
    EXPECT_FALSE(presented);  // after the caller's own code
    // The sheet's view is already in the window and the controllers are linked, though the
    // completion is still to come.
    EXPECT_EQ(sheet->view()->superview(), window.get());
    EXPECT_EQ(sheet->presentingViewController(), root.get());
    shell->runUntilIdle();
    EXPECT_TRUE(presented);
    // The presenter is told it will disappear before the sheet appears, and that it did disappear
    // afterwards. The completion comes last.
    EXPECT_EQ(log, (Log{"sheet.didLoad", "root.willDisappear", "sheet.willAppear", "sheet.didAppear",
                        "root.didDisappear", "completion"}));

    // A second presentation while one is shown is refused; the first stays.
    auto other = ViewController::make<Logged>("other", log);
    bool otherDone = false;
    root->presentViewController(other, false, [&] { otherDone = true; });
    shell->runUntilIdle();
    // A refused presentation does not run its completion, so a caller cannot rely on it for
    // clean-up.
    EXPECT_FALSE(otherDone);
    EXPECT_EQ(root->presentedViewController(), sheet.get());

    log.clear();
    // Watches the sheet without keeping it alive, to show who owns it.
    std::weak_ptr<ViewController> weakSheet = sheet;
    sheet.reset();  // the presenter keeps it
    ASSERT_FALSE(weakSheet.expired());
    bool dismissed = false;
    // The pointer from lock() lives until the end of this statement, so the sheet stays alive
    // during its own call.
    weakSheet.lock()->dismissViewController(true, [&] { dismissed = true; });  // dismissing itself
    shell->runUntilIdle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The presenter held the last reference, and it has let go once the loop has run the
    // dismissal.
    EXPECT_TRUE(weakSheet.expired());
    EXPECT_EQ(log, (Log{"sheet.willDisappear", "root.willAppear", "sheet.didDisappear", "root.didAppear"}));
}

TEST_F(ControllerTest, PresentingWithoutAWindowIsRefused) {
    auto lonely = ViewController::make<Logged>("lonely", log);
    bool done = false;
    // Nothing but the call holds the new controller, and the refusal shows both in the missing
    // completion and in the empty presentedViewController.
    lonely->presentViewController(ViewController::make<Logged>("x", log), false, [&] { done = true; });
    shell->runUntilIdle();
    EXPECT_FALSE(done);
    EXPECT_EQ(lonely->presentedViewController(), nullptr);
}

TEST_F(ControllerTest, ChildrenFollowTheirParent) {
    auto parent = ViewController::make<Logged>("parent", log);
    auto child = ViewController::make<Logged>("child", log);
    parent->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), parent.get());
    // Adding the child controller does not stand in for this step: the test puts the child's view
    // into the parent's view itself.
    parent->view()->addSubview(child->viewRef());
    window->setRootViewController(parent);
    window->makeKeyAndVisible();
    // Looks for the entry anywhere in the log, so the order between parent and child is left open.
    EXPECT_NE(std::find(log.begin(), log.end(), "child.didAppear"), log.end());
    child->removeFromParentViewController();
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_EQ(child->parentViewController(), nullptr);
}

TEST_F(ControllerTest, DisplayLinkCallsEachFrameUntilInvalidated) {
    std::vector<double> stamps;
    auto link = std::make_unique<DisplayLink>([&](DisplayLink& l) { stamps.push_back(l.timestamp()); });
    shell->advance(0.1);
    EXPECT_TRUE(stamps.empty());  // not added yet
    link->add();
    link->add();  // a second add does not double the calls
    shell->advance(0.5);
    // Half a second at 60 frames a second is 30 calls. The margin of one allows for a frame that
    // falls on the edge of the interval.
    EXPECT_NEAR(double(stamps.size()), 30, 1);
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_NEAR(stamps[i] - stamps[i - 1], 1.0 / 60, 1e-9);
    link->setPaused(true);
    const auto n = stamps.size();
    shell->advance(0.5);
    EXPECT_EQ(stamps.size(), n);
    link->setPaused(false);
    shell->advance(0.1);
    EXPECT_GT(stamps.size(), n);
    link->invalidate();
    const auto m = stamps.size();
    shell->advance(0.5);
    EXPECT_EQ(stamps.size(), m);
    // Adding works once more after a pause but not after invalidate, so the count must stay at m.
    link->add();  // invalidated for good
    shell->advance(0.5);
    EXPECT_EQ(stamps.size(), m);

    // A link that invalidates itself from its callback, and one destroyed while registered.
    int once = 0;
    DisplayLink selfStopping([&](DisplayLink& l) {
        // Counted before the link stops itself. About 12 frames pass below, so a link that kept
        // running would count well past 1.
        ++once;
        l.invalidate();
    });
    selfStopping.add();
    // A call to this link fails the test, so destroying it must also take it off the loop.
    auto dropped = std::make_unique<DisplayLink>([&](DisplayLink&) { ADD_FAILURE(); });
    dropped->add();
    dropped.reset();
    shell->advance(0.2);
    EXPECT_EQ(once, 1);
}

}  // namespace
