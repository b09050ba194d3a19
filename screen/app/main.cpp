// The quorvix executable: the GTK window over the virtual screen and the app delegate.

#include "platform/foundation/Log.h"
#include "platform/shell/gtk/GtkShell.h"
#include "platform/ui/ScreenProfile.h"
#include "screen/app/AppOptions.h"
#include "screen/app/QuorvixApplication.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    using namespace qvx;
    const AppOptionsResult parsed = parseAppArguments(argc, argv);
    if (!parsed.options) {
        std::fprintf(stderr, "quorvix: %s\n", parsed.error.c_str());
        return 2;
    }
    const AppOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(appHelpText().c_str(), stdout);
        return 0;
    }
    // One choice for the engine's device and the screen's profile.
    if (options.device) setenv("QUORVIX_DEVICE", options.device->c_str(), 1);
    if (!GtkShell::displayAvailable()) {
        std::fputs("quorvix: no display here; try: xvfb-run -a -s '-screen 0 1280x1024x24' build/quorvix\n", stderr);
        return 1;
    }
    applyAppSettings(options.settings);

    GtkShellOptions shellOptions;
    shellOptions.title = "Quorvix";
    shellOptions.profile = ScreenProfile::fromEnvironment();
    GtkShell shell(shellOptions);
    std::unique_ptr<QuorvixApplication> app;
    shell.setWillTerminate([&app] {
        if (app) app->terminate();
    });
    // Leaving the window saves a changed drawing, as leaving the app does; coming back is a
    // new activation (the application ignores repeats of either).
    shell.setActiveChanged([&app](bool active) {
        if (!app) return;
        if (active) {
            app->becomeActive();
        } else {
            app->resignActive();
        }
    });
    int failed = 0;
    const int code = shell.run([&] {
        app = std::make_unique<QuorvixApplication>();
        std::string error;
        if (!app->launch(&error)) {
            std::fprintf(stderr, "quorvix: %s\n", error.c_str());
            failed = 1;
            shell.requestQuit();
        }
    });
    return failed ? failed : code;
}
