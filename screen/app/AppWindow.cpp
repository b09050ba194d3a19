/*
 * Pins the window's frame to the main screen's bounds, at construction and on setFrame.
 */
#include "screen/app/AppWindow.h"

#include "platform/ui/Screen.h"

namespace qvx {

AppWindow::AppWindow() : Window(Screen::main().bounds()) {}

void AppWindow::setFrame(Rect) { Window::setFrame(Screen::main().bounds()); }

}  // namespace qvx
