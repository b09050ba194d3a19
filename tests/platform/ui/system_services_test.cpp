// Alerts, the share sheet, the photo album and the edit menu on the headless screen.

#include "gesture_test_fixture.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/ViewController.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qvx::test {
namespace {

namespace fs = std::filesystem;

// Runs alerts, sharing, saving to the album and the edit menu against a temporary home folder,
// with a root controller on show to present from. The folder is put in place through environment
// variables and the standard defaults, which belong to the whole process, so the fixture sets them
// up before the shell and undoes them afterwards. Results come back through callbacks, which the
// tests count or record, and files are read back from disk to compare their bytes.
const Data kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};

class ServicesTest : public GestureTest {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folders.
        // Leftovers under the same id are removed next.
        home = fs::temp_directory_path() / ("qvx-services-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        ::setenv("QUORVIX_HOME", home.c_str(), 1);
        // Reset once the home variable is set, so that the defaults are not carried over from an
        // earlier test.
        UserDefaults::resetStandardForTesting();
        GestureTest::SetUp();
        root = ViewController::make();
        window->setRootViewController(root);
        // Lets the work of showing the root run before a test presents anything on it.
        shell->advance(0.1);
    }
    void TearDown() override {
        // The menu and the save picker are shared by all tests in the process, so what one test
        // leaves there would reach the next.
        EditMenu::shared().hideMenu();
        ShareSheet::setSavePicker({});
        root.reset();
        GestureTest::TearDown();
        UserDefaults::resetStandardForTesting();
        ::unsetenv("QUORVIX_PICTURES_DIR");
        fs::remove_all(home);
    }
    fs::path home;
    std::shared_ptr<ViewController> root;
};

TEST_F(ServicesTest, AlertActionsDismissAndThenRunTheirHandler) {
    std::vector<std::string> ran;
    auto alert = std::make_shared<AlertController>("Delete?", "It cannot be undone.", AlertStyle::Alert);
    alert->addAction({"Cancel", AlertActionStyle::Cancel, [&](const AlertAction& a) { ran.push_back(a.title); }});
    alert->addAction({"Delete", AlertActionStyle::Destructive, [&](const AlertAction& a) { ran.push_back(a.title); }});
    alert->addAction({"Also cancel", AlertActionStyle::Cancel, {}});  // refused: one cancel only
    EXPECT_EQ(alert->actions().size(), 2u);
    AlertController::show(alert, root.get());
    shell->advance(0.5);
    ASSERT_EQ(root->presentedViewController(), alert.get());

    // A tap on the "Delete" button, as a finger gives it.
    Button& del = *alert->actionButtons()[1];
    // The middle of the button in its own bounds, converted to the root of the tree, where the
    // touches are given.
    const Point p = del.convertPointToView({del.bounds().size.width / 2, del.bounds().size.height / 2}, nullptr);
    touches.down(1, p);
    touches.up(1);
    shell->advance(0.5);
    // Comparing the whole list also shows that the Cancel handler did not run.
    EXPECT_EQ(ran, std::vector<std::string>{"Delete"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Index 0 is Cancel, whose handler would add a second entry if a later choice still counted.
    alert->chooseAction(0);  // chosen once only
    shell->advance(0.5);
    EXPECT_EQ(ran.size(), 1u);

    // Without a presenter the alert is logged, nothing breaks.
    auto lost = std::make_shared<AlertController>("Saved", "", AlertStyle::ActionSheet);
    // There is nothing to check afterwards: returning normally is the expected result.
    AlertController::show(lost, nullptr);
}

TEST_F(ServicesTest, ShareSheetExportsIntoTheSettingsFolderAndAlwaysCompletes) {
    const fs::path out = home / "shared";
    fs::create_directories(out);
    UserDefaults::standard().setString(kShareFolderKey, out.string());
    int calls = 0;
    std::vector<fs::path> got;
    auto sheet = std::make_shared<ShareSheet>(std::vector<Data>{kPng, Data{1, 2, 3}});
    sheet->setCompletion([&](bool ok, const std::vector<fs::path>& files, const std::string&) {
        // Counting the calls catches a completion that comes twice, which a plain flag would hide.
        ++calls;
        EXPECT_TRUE(ok);
        got = files;
    });
    root->presentViewController(sheet, true);
    // Within this second the sheet is shown, exports, completes and dismisses itself. The test
    // never asks it to close.
    shell->advance(1);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(got.size(), 1u);  // the item that is no PNG was dropped
    EXPECT_EQ(got[0].parent_path(), out);
    EXPECT_EQ(files::readFile(got[0]), kPng);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Where sharing cannot happen, the completion still comes, saying so.
    struct Case {
        const char* name;
        std::string folder;
        // picker tells whether a save dialog is installed, and pickerCancels whether it answers
        // with no path.
        bool picker, pickerCancels;
    } cases[] = {{"relative folder", "shared", false, false},
                 {"no folder, no dialog", "", false, false},
                 {"dialog cancelled", "", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder and the picker outlive a case, so both are set again each time round.
        UserDefaults::standard().setString(kShareFolderKey, c.folder);
        ShareSheet::setSavePicker(c.picker ? ShareSheet::SavePicker([&](const std::string&, auto answer) {
            answer(c.pickerCancels ? std::nullopt : std::optional<fs::path>(out / "picked.png"));
        })
                                           : ShareSheet::SavePicker{});
        int n = 0;
        // Starts as true, so the check for false also fails if the completion never comes.
        bool completed = true;
        auto s = std::make_shared<ShareSheet>(std::vector<Data>{kPng});
        s->setCompletion([&](bool ok, const auto&, const auto&) {
            ++n;
            completed = ok;
        });
        // Run directly, without presenting. The completion must have come by the time this
        // returns, because the loop is not advanced before the checks.
        s->run();
        EXPECT_EQ(n, 1);
        EXPECT_FALSE(completed);
    }
    // Gone before it ran: completes, unfinished.
    int n = 0;
    {
        auto s = std::make_shared<ShareSheet>(std::vector<Data>{kPng});
        // One number holds both the count and the outcome: 1 is a single unfinished completion, 2
        // would be two of them, and 10 a success.
        s->setCompletion([&](bool ok, const auto&, const auto&) { n += ok ? 10 : 1; });
    }
    EXPECT_EQ(n, 1);
}

TEST_F(ServicesTest, PhotoAlbumWritesIntoPicturesOrAnswersTheNoPermissionError) {
    ::setenv("QUORVIX_PICTURES_DIR", (home / "Pictures").c_str(), 1);
    // Starts with an error in it, so finding it empty proves that the callback ran and reported
    // success.
    std::optional<PhotoAlbumError> error{PhotoAlbumError{}};
    PhotoAlbum::savePng(kPng, [&](const auto& e) { error = e; });
    shell->runUntilIdle();
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(PhotoAlbum::lastSaved().parent_path(), home / "Pictures");
    EXPECT_EQ(files::readFile(PhotoAlbum::lastSaved()), kPng);

    // The temporary stream closes at the end of the statement, so the file exists before the album
    // tries to use its path as a folder.
    std::ofstream(home / "blocked") << "a file where the folder should be";
    ::setenv("QUORVIX_PICTURES_DIR", (home / "blocked").c_str(), 1);
    PhotoAlbum::savePng(kPng, [&](const auto& e) { error = e; });
    shell->runUntilIdle();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, kPhotoAlbumNoPermission);
    EXPECT_FALSE(error->recoverySuggestion.empty());
}

class Editable : public View {
public:
    using View::View;
    std::vector<std::string> performed;
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& a, InterfaceObject*) const override {
        // Exactly two actions are accepted. The menu asks here, which is why "nope:" is not
        // offered later.
        return a == "copy:" || a == "exportLayer:";
    }
    ActionHandler actionNamed(const std::string& a) override {
        // The name is copied because the parameter may be gone when the handler runs. The view is
        // held by plain pointer and must outlive the handler.
        return [this, a](InterfaceObject*, const Event*) { performed.push_back(a); };
    }
};

TEST_F(ServicesTest, EditMenuOffersWhatTheResponderCanDoAndSendsTheChoice) {
    auto target = View::make<Editable>(makeRect(100, 100, 100, 100));
    window->addSubview(target);
    EditMenu& menu = EditMenu::shared();
    menu.setMenuItems({{"Export Layer", "exportLayer:"}, {"Nope", "nope:"}});
    menu.showMenu(*target, makeRect(40, 40, 1, 1));
    EXPECT_FALSE(menu.isMenuVisible());  // nobody is first responder: nothing to offer
    ASSERT_TRUE(target->becomeFirstResponder());
    menu.showMenu(*target, makeRect(40, 40, 1, 1));
    // Copy was not among the items set above: the menu brings it itself and lists it first, as the
    // responder accepts "copy:".
    EXPECT_EQ(menu.visibleTitles(), (std::vector<std::string>{"Copy", "Export Layer"}));
    EXPECT_TRUE(menu.choose("Export Layer"));
    EXPECT_EQ(target->performed, std::vector<std::string>{"exportLayer:"});
    EXPECT_FALSE(menu.isMenuVisible());
    menu.hideMenu();  // hidden already: nothing happens
    // The first responder is shared by the whole process, so the view gives it up before the test
    // lets go of it.
    target->resignFirstResponder();
}

}  // namespace
}  // namespace qvx::test
