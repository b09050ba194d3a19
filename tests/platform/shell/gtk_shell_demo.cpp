// A small program for the GTK shell's smoke test: a white screen with a red square near the
// top-left and a blue one near the bottom-right of the tablet screen, and a label. With
// "--save PATH" it writes PATH when told to quit, the way the app saves on the way out.

#include "platform/shell/gtk/GtkShell.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cstring>
#include <fstream>
#include <string>

using namespace qvx;

int main(int argc, char** argv) {
    std::string savePath;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--save") == 0) savePath = argv[i + 1];

    GtkShell shell(GtkShellOptions{"Quorvix shell check", ScreenProfile::tablet(), 0});
    std::shared_ptr<Window> window;
    shell.setWillTerminate([&] {
        if (savePath.empty()) return;
        std::ofstream(savePath) << "saved\n";
    });
    return shell.run([&] {
        window = View::make<Window>(Screen::main().bounds());
        window->setBackgroundColor(Color(1, 1, 1, 1));
        auto red = View::make(makeRect(100, 100, 200, 200));
        red->setBackgroundColor(Color(1, 0, 0, 1));
        auto blue = View::make(makeRect(468, 724, 200, 200));
        blue->setBackgroundColor(Color(0, 0, 1, 1));
        auto label = View::make<Label>(makeRect(100, 450, 568, 60));
        label->setText("Quorvix");
        label->setFont(Font::boldSystem(40));
        label->setTextAlignment(TextAlignment::Center);
        window->addSubview(red);
        window->addSubview(blue);
        window->addSubview(label);
        window->makeKeyAndVisible();
    });
}
