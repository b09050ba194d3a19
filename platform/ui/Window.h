#pragma once
// The root of a view tree shown on the screen. Its frame is in screen points (normally the
// whole screen); its root view controller's view fills it.

#include "platform/ui/View.h"

#include <memory>

namespace qvx {

class ViewController;

class Window : public View {
public:
    explicit Window(Rect frame);
    ~Window() override;

    ViewController* rootViewController() const { return rootController_.get(); }
    // Owns the controller; its view becomes the window's first subview, filling the window.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Shows the window on top of the screen's windows and makes it the key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    // Takes the window off the screen (it stays usable).
    void orderOut();
    bool isVisibleOnScreen() const { return onScreen_; }

    // Screen rects that must be redrawn because views left this window's tree.
    void addDirtyScreenRect(Rect r);
    Rect takeDirtyScreenRect();

    Responder* nextResponder() const override { return nullptr; }

private:
    std::shared_ptr<ViewController> rootController_;
    Rect dirty_ = Rect::null();
    bool onScreen_ = false;
};

}  // namespace qvx
