// Interface files: a panel loaded by name with its outlets, actions and constraints connected,
// and damaged files refused with a message instead of a half-made tree.

#include "ui_test_support.h"

#include "platform/ui/Button.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <string>

using namespace qvx;

namespace {

// Loads user interface trees from JSON, by panel name or from text in the test, and checks what
// gets connected and what is refused. The sample controller answers the loader by name:
// setOutlet() stores pointers to the loaded objects and actionNamed() hands back a handler that
// records its calls. The fixture points the resource search at the test folder, so asking a
// controller for its view can find its panel. Failed loads are judged by an empty result, part of
// the error message, and outlets that are null again.
class SampleController : public ViewController {
public:
    SampleController() : ViewController("SamplePanel") {}
    // Plain pointers that own nothing: the loaded view tree keeps these objects alive, so they are
    // valid only as long as it is.
    Label* titleLabel = nullptr;
    Button* undoButton = nullptr;
    ScrollView* strip = nullptr;
    int undos = 0;
    InterfaceObject* lastSender = nullptr;
    bool loaded = false;

    // Matches the name first and leaves the type check to bindOutlet. Names not listed here go to
    // the base class, which is how the "view" outlet gets connected.
    bool setOutlet(const std::string& name, InterfaceObject* target) override {
        if (name == "titleLabel") return bindOutlet(titleLabel, target);
        if (name == "undoButton") return bindOutlet(undoButton, target);
        if (name == "strip") return bindOutlet(strip, target);
        return ViewController::setOutlet(name, target);
    }
    // The colon is part of the name and must match exactly. The handler captures this without
    // owning it, so it must not be called after the controller is gone.
    ActionHandler actionNamed(const std::string& name) override {
        if (name == "undoAction:")
            return [this](InterfaceObject* sender, const Event*) {
                ++undos;
                lastSender = sender;
            };
        return ViewController::actionNamed(name);
    }
    void viewDidLoad() override { loaded = true; }
};

class InterfaceLoaderTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The roots are shared by the whole process, so they are set after the base fixture is up
        // and emptied again in TearDown before it goes down.
        resources::setRoots({std::string(QVX_SOURCE_DIR) + "/tests/platform/ui/resources"});
    }
    void TearDown() override {
        resources::setRoots({});
        UiTest::TearDown();
    }
};

TEST_F(InterfaceLoaderTest, AControllerLoadsItsPanelWithOutletsActionsAndConstraints) {
    auto controller = ViewController::make<SampleController>();
    // Asking for the view is what loads the panel; the loaded flag, the outlets and the error text
    // mean something only after this call.
    View* panel = controller->view();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(controller->loaded);
    EXPECT_EQ(controller->loadError(), "");
    EXPECT_EQ(panel->tag(), 7);
    EXPECT_EQ(panel->frame(), makeRect(0, 0, 300, 200));
    EXPECT_EQ(panel->viewController(), controller.get());

    ASSERT_NE(controller->titleLabel, nullptr);
    EXPECT_EQ(controller->titleLabel->text(), "Drawings");
    EXPECT_EQ(controller->titleLabel->superview(), panel);
    ASSERT_NE(controller->strip, nullptr);
    EXPECT_EQ(controller->strip->contentSize(), (Size{900, 90}));
    EXPECT_TRUE(controller->strip->isPagingEnabled());
    EXPECT_EQ(controller->strip->subviews().size(), 1u);
    // Properties apply in file order: the page count came before the current page.
    auto* pages = dynamic_cast<PageControl*>(panel->subviews()[2].get());
    // The cast yields null if the third subview is of another class, so the test stops here and
    // does not read through it.
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentPage(), 2);

    // The button's touch-up-inside reaches the owner's action, with the button as sender.
    ASSERT_NE(controller->undoButton, nullptr);
    EXPECT_EQ(controller->undoButton->currentTitle(), "Undo");
    // The press starts and ends at the same point inside the button, which is what makes it a
    // touch-up-inside and runs the action once.
    controller->undoButton->beginTracking({5, 5});
    controller->undoButton->endTracking({5, 5});
    EXPECT_EQ(controller->undos, 1);
    EXPECT_EQ(controller->lastSender, controller->undoButton);

    // The slide constraint is found by identifier and moves the button.
    LayoutConstraint* offset = panel->constraintWithIdentifier("offset");
    ASSERT_NE(offset, nullptr);
    // Frames follow constraints only at layout, so a pass is needed before the first reading and
    // another after the constant changes. Setting it to 50 brings the button from y 150 to 110.
    panel->layoutIfNeeded();
    EXPECT_EQ(controller->undoButton->frame().origin.y, 150);
    offset->setConstant(50);
    panel->layoutIfNeeded();
    EXPECT_EQ(controller->undoButton->frame().origin.y, 110);

    // The view outlives nothing it points to: dropping the controller frees the tree.
    std::weak_ptr<View> weakPanel = controller->viewRef();
    // The weak pointer does not keep the panel alive, so it expires only if no ownership cycle
    // runs through the button's action, the outlets or the panel's link back to its controller.
    controller.reset();
    EXPECT_TRUE(weakPanel.expired());
}

TEST_F(InterfaceLoaderTest, RegisteredClassesAndTopLevelControllers) {
    // A copy of the shared registry, so registering the sample class here does not change it for
    // the other tests.
    ClassRegistry registry = ClassRegistry::shared();
    registry.registerClass<SampleController>("SampleController");
    std::string error;
    auto contents = InterfaceLoader::loadText(R"({"objects": [
        {"id": "root", "class": "View", "frame": [0, 0, 50, 50]},
        {"id": "c", "class": "SampleController", "outlets": {"view": "root"}}]})",
                                              nullptr, &error, registry);
    ASSERT_TRUE(contents) << error;
    auto c = contents->topLevelAs<SampleController>("c");
    ASSERT_NE(c, nullptr);
    // The controller's constructor names "SamplePanel", but the connected "view" outlet comes
    // first and that panel is not loaded. viewDidLoad still runs for a view supplied this way.
    EXPECT_EQ(c->view(), contents->object("root"));  // the file's view, not a loaded one
    EXPECT_TRUE(c->loaded);
}

TEST_F(InterfaceLoaderTest, DamagedFilesAreRefusedWithAMessage) {
    // Pairs a damaged file with a fragment of the message it must give. Misspellings such as
    // "frmae" and "wiew" are deliberate: unknown names have to be reported and not skipped.
    struct Case {
        const char* text;
        const char* messagePart;
    } cases[] = {
        {"{\"objects\": [", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {"{}", "no \"objects\""},
        {R"({"objects": [{"id": "a"}]})", "no \"class\""},
        {R"({"objects": [{"class": "NoSuchView"}]})", "unknown class"},
        {R"({"objects": [{"class": "View", "frmae": [0, 0, 1, 1]}]})", "unknown property \"frmae\""},
        {R"({"objects": [{"class": "View", "frame": [0, 0, "wide", 1]}]})", "property \"frame\""},
        {R"({"objects": [{"class": "View", "frame": [0, 0, -5, 1]}]})", "must not be negative"},
        {R"({"objects": [{"class": "View", "alpha": "half"}]})", "property \"alpha\""},
        {R"({"objects": [{"class": "View", "backgroundColor": "mauve"}]})", "unknown colour name"},
        {R"({"objects": [{"id": "a", "class": "View"}, {"id": "a", "class": "View"}]})", "used twice"},
        {R"({"objects": [{"id": "owner", "class": "View"}]})", "reserved"},
        {R"({"objects": [{"class": "Label", "subviews": [{"class": "ViewController"}]}]})", "must be a view"},
        {R"({"objects": [{"class": "ViewController", "subviews": []}]})", "only views have subviews"},
        {R"({"objects": [{"class": "ViewController", "outlets": {"view": "ghost"}}]})", "not in the file"},
        {R"({"objects": [{"id": "l", "class": "Label"}, {"class": "ViewController", "outlets": {"wiew": "l"}}]})",
         "no outlet \"wiew\""},
        {R"({"objects": [{"id": "c", "class": "ViewController"}, {"class": "ViewController", "outlets": {"view": "c"}}]})",
         "no outlet \"view\""},
        {R"({"objects": [{"class": "Button", "actions": [{"event": "touchUpInside", "target": "self", "action": "fly:"}]}]})",
         "no action \"fly:\""},
        {R"({"objects": [{"class": "View", "constraints": [{"first": "self", "firstAttribute": "diagonal"}]}]})",
         "unknown constraint attribute"},
        {R"({"owner": {"outlets": {"view": "v"}}, "objects": [{"id": "v", "class": "View"}]})", "there is none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        // No owner is passed, which is what the last row relies on, as its file wants to connect
        // outlets of one. An outlet given an object of the wrong type, a controller as "view",
        // gets the same message as an outlet that does not exist.
        EXPECT_FALSE(InterfaceLoader::loadText(c.text, nullptr, &error));
        EXPECT_NE(error.find(c.messagePart), std::string::npos) << error;
    }
}

TEST_F(InterfaceLoaderTest, HostileNestingAndNamesAreRefused) {
    std::string deep = "{\"objects\": [";
    // Opens 200 nested views and then closes them all, so the text is well-formed JSON and the
    // refusal comes from the depth limit of 64, not from a syntax error.
    for (int i = 0; i < 200; ++i) deep += "{\"class\": \"View\", \"subviews\": [";
    for (int i = 0; i < 200; ++i) deep += "]}";
    deep += "]}";
    std::string error;
    EXPECT_FALSE(InterfaceLoader::loadText(deep, nullptr, &error));
    EXPECT_NE(error.find("deeper than 64"), std::string::npos) << error;

    // A name must be a bare panel name. Even "ui/SamplePanel", which ends in a panel that exists,
    // is turned down for its folder part, and load() refuses the same names as find().
    for (const char* name : {"../secrets", "/etc/passwd", "", "..", "ui/SamplePanel"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(InterfaceLoader::find(name));
        EXPECT_FALSE(InterfaceLoader::load(name, nullptr, &error));
    }
    // Shows that the search itself works, so the refusals above are not just the result of missing
    // roots.
    EXPECT_TRUE(InterfaceLoader::find("SamplePanel"));
}

TEST_F(InterfaceLoaderTest, AFailedLoadLeavesNothingConnectedToTheOwner) {
    // The owner's outlets are connected, then an action of the file fails: the outlets are
    // cleared again, so the owner points at nothing that died with the file.
    auto owner = ViewController::make<SampleController>();
    std::string error;
    // Both outlets name real objects of the right type, so the unknown action "nope:" is the one
    // thing wrong and the load fails after objects have been made.
    auto contents = InterfaceLoader::loadText(R"({
        "owner": {"outlets": {"titleLabel": "t", "undoButton": "b"}},
        "objects": [{"id": "t", "class": "Label"},
                    {"id": "b", "class": "Button",
                     "actions": [{"event": "touchUpInside", "target": "owner", "action": "nope:"}]}]})",
                                              owner.get(), &error);
    EXPECT_FALSE(contents);
    EXPECT_EQ(owner->titleLabel, nullptr);
    EXPECT_EQ(owner->undoButton, nullptr);

    // A controller whose file is missing logs it and still gets a plain view.
    class Missing : public ViewController {
    public:
        Missing() : ViewController("NoSuchPanel") {}
    };
    auto missing = ViewController::make<Missing>();
    // The view has to be asked for first, since that attempts the load and fills in the error text
    // read on the next line.
    ASSERT_NE(missing->view(), nullptr);
    EXPECT_NE(missing->loadError().find("NoSuchPanel"), std::string::npos);
}

}  // namespace
