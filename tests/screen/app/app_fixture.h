#pragma once
// The whole app on the headless shell: a fresh QUORVIX_HOME, the tiny device of the drawing
// tests, the virtual clock, and the main interface loaded by QuorvixApplication. A "restart"
// ends the app (terminate) and launches a new one on the same home, with the user defaults
// read back from the file, so only what was synchronised survives.

#include "engine/services/ServicesFixture.h"
#include "engine/model/drawing_fixture.h"

#include "engine/storage/IOManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screen/app/QuorvixApplication.h"
#include "screen/app/tressimoipadAppDelegate.h"
#include "screen/canvas/drawingViewController.h"

#include <fstream>
#include <memory>
#include <string>

namespace qvx::test {

inline ScreenProfile tinyScreen() {
    ScreenProfile p = ScreenProfile::tablet();
    p.name = "tiny";
    p.points = {160, 240};
    p.scale = 2;
    return p;
}

class AppTest : public ServicesTest {
protected:
    AppTest() {
        setCurrentDeviceProfile(tinyDevice());
        shell_ = std::make_unique<HeadlessShell>(tinyScreen());
    }
    ~AppTest() override {
        if (app_) app_->terminate();
        app_.reset();
    }

    // Launches a new app; the presenter (when given) answers every question it asks.
    void launch(tressimoipadAppDelegate::PromptPresenter presenter = {}) {
        app_ = std::make_unique<QuorvixApplication>();
        app_->setBeforeLaunch([presenter](tressimoipadAppDelegate& d) {
            if (presenter) d.setPromptPresenter(presenter);
        });
        std::string error;
        ASSERT_TRUE(app_->launch(&error)) << error;
    }
    // Ends the app as a quit does, then forgets everything held in memory.
    void quit() {
        app_->terminate();
        app_.reset();
        UserDefaults::resetStandardForTesting();
        resetServices();
        setCurrentDeviceProfile(tinyDevice());
    }
    // A new home's state for the next case of a table: no settings file, no services state.
    void forgetSettings() {
        std::error_code ec;
        std::filesystem::remove(files::preferencesDirectory() / "defaults.plist", ec);
        UserDefaults::resetStandardForTesting();
        resetServices();
        setCurrentDeviceProfile(tinyDevice());
    }
    void restart() {
        quit();
        launch();
    }

    tressimoipadAppDelegate& delegate() { return *app_->delegate(); }
    drawingViewController& controller() { return *delegate().drawingController(); }
    Window& window() { return *delegate().window(); }
    ViewController* root() { return window().rootViewController(); }

    static std::filesystem::path doc(const std::string& name) { return IOManager::getFullPath(name); }
    static void writeFile(const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string readFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A value as the defaults file holds it (what a later run would read).
    static std::optional<DefaultsValue> stored(std::string_view key) {
        UserDefaults fresh(files::preferencesDirectory() / "defaults.plist");
        return fresh.valueForKey(key);
    }

    std::unique_ptr<HeadlessShell> shell_;
    std::unique_ptr<QuorvixApplication> app_;
};

}  // namespace qvx::test
