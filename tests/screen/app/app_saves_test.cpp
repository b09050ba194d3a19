// The saves when the app resigns active and terminates, and what a damaged drawing file does.

#include "app_fixture.h"

#include "engine/model/Drawing.h"
#include "engine/services/QuorvixStateManager.h"
#include "screen/canvas/MainView.h"

#include <gtest/gtest.h>

namespace qvx::test {
namespace {

// Runs the app up to an open drawing, marks that drawing dirty or leaves it clean, then suspends
// or ends the app and checks which files and stored settings result. Every test goes through
// openFirstDrawing, because the controller has a drawing to work on only after a launch and a
// short advance. Some tests launch again over the same documents, so what the first run wrote is
// the second run's input. Between the two runs they may damage a file or change a stored flag to
// steer the next start.
class SavesTest : public AppTest {
protected:
    void openFirstDrawing() {
        store().setBool("run_yet_3.2.3", true);
        launch();
        shell_->advance(0.05);
        ASSERT_NE(controller().drawing(), nullptr);
    }
};

TEST_F(SavesTest, TerminateWritesDrawingThumbnailLibraryAndToolSizes) {
    openFirstDrawing();
    Drawing& d = *controller().drawing();
    // Copied as a string, because it is compared after quit() and a second launch.
    const std::string uuid = d.uuid();
    d.setDirty(true);
    quit();
    EXPECT_TRUE(files::exists(doc("drawing_manager")));
    EXPECT_TRUE(files::exists(doc("screen_data_" + uuid)));
    EXPECT_TRUE(files::exists(doc("thumb_image_" + uuid)));
    // Stored after the last synchronise they would be lost; these are in the file.
    for (const char* key : {"ACTIVE_PENCIL_RADIUS", "ACTIVE_PENCIL_ROTATION2", "ACTIVE_ERASER_RADIUS",
                            "ACTIVE_ERASER_ROTATION"})
        EXPECT_TRUE(stored(key).has_value()) << key;

    launch();
    shell_->advance(0.05);
    ASSERT_NE(controller().drawing(), nullptr);
    EXPECT_EQ(controller().drawing()->uuid(), uuid);  // the same drawing again
}

TEST_F(SavesTest, ResignSavesADirtyDrawingWithTheLibraryAndLeavesACleanOneAlone) {
    openFirstDrawing();
    app_->resignActive();
    EXPECT_FALSE(files::exists(doc("drawing_manager")));  // clean: nothing written
    app_->becomeActive();
    Drawing& d = *controller().drawing();
    // The second resign differs from the first only in this flag, so the files below come from the
    // drawing being dirty.
    d.setDirty(true);
    app_->resignActive();
    EXPECT_TRUE(files::exists(doc("drawing_manager")));
    EXPECT_TRUE(files::exists(doc("screen_data_" + d.uuid())));
    EXPECT_FALSE(files::exists(doc("thumb_image_" + d.uuid())));  // only terminate writes it
    EXPECT_EQ(controller().drawing_manager().getFirstUUID(), d.uuid());
    EXPECT_TRUE(stored("ACTIVE_PENCIL_RADIUS").has_value());
}

TEST_F(SavesTest, PressureSensitiveDeviceNeverStoresToolSizes) {
    setCurrentDeviceProfile(tinyDevice(/*forceTouch=*/true));
    store().setDouble("PRESSURE_SCALING_NEW", 1.0);
    // Guards the premise: on a device that is not pressure sensitive, the missing keys below would
    // prove nothing.
    ASSERT_TRUE(UtilClass::pressureSensitive());
    openFirstDrawing();
    controller().drawing()->setDirty(true);
    app_->resignActive();
    app_->terminate();
    EXPECT_FALSE(stored("ACTIVE_PENCIL_RADIUS").has_value());
    EXPECT_FALSE(stored("ACTIVE_ERASER_ROTATION").has_value());
}

TEST_F(SavesTest, UndecodableDrawingIsKeptAsideAndNeverOverwritten) {
    // A library whose first drawing's file is damaged, and a good second drawing.
    openFirstDrawing();
    Drawing& good = *controller().drawing();
    const std::string goodUuid = good.uuid();
    good.setDirty(true);
    quit();
    const std::string badUuid = IOManager::getUUID();
    // The file exists under the name the library will look for, but its content cannot be decoded.
    writeFile(doc("screen_data_" + badUuid), "not an archive");
    {
        // Edits the stored library between two runs. Being at the front makes the damaged drawing
        // the first one tried, and the good one the next.
        auto lib = DrawingManager::loadLibrary();
        lib->insertDrawingAtFront(badUuid);
        ASSERT_TRUE(lib->archive());
    }

    store().setBool("run_yet_3.2.3", true);
    launch();
    shell_->advance(0.05);
    ASSERT_NE(controller().drawing(), nullptr);
    EXPECT_EQ(controller().drawing()->uuid(), goodUuid);  // the next drawing opened
    EXPECT_FALSE(files::exists(doc("screen_data_" + badUuid)));
    EXPECT_EQ(readFile(doc("damaged_screen_data_" + badUuid)), "not an archive");
    // The library entry goes too, not just the file.
    EXPECT_EQ(controller().drawing_manager().findToken(badUuid), nullptr);

    // A second full save must neither replace the kept copy nor bring back a file under the
    // damaged drawing's old name.
    controller().drawing()->setDirty(true);
    quit();
    EXPECT_EQ(readFile(doc("damaged_screen_data_" + badUuid)), "not an archive");
    EXPECT_FALSE(files::exists(doc("screen_data_" + badUuid)));
}

TEST_F(SavesTest, FailedLastLoadOpensANewDrawing) {
    openFirstDrawing();
    const std::string first = controller().drawing()->uuid();
    controller().drawing()->setDirty(true);
    quit();
    store().setBool("QUORVIXSTARTLOAD", false);  // the last launch died while loading
    store().setBool("run_yet_3.2.3", true);
    launch();
    shell_->advance(0.05);
    ASSERT_NE(controller().drawing(), nullptr);
    EXPECT_NE(controller().drawing()->uuid(), first);
    // The earlier drawing is passed over, not deleted: its file stays on disk.
    EXPECT_TRUE(files::exists(doc("screen_data_" + first)));
}

}  // namespace
}  // namespace qvx::test
