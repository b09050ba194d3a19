#pragma once
// A screen with one window and one content view that logs the touches it is left, plus helpers
// that log recogniser actions, for scripted touch sequences on the virtual clock.

#include "platform/foundation/RunLoop.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/shell/headless/HeadlessTouches.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenProfile.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qvx::test {

using Log = std::vector<std::string>;

// Logs "view:began 1", "view:moved 1 2" … with the touch ids of each call.
class LogView : public View {
public:
    LogView(Rect frame, Log& log, std::string name = "view") : View(frame), log_(log), name_(std::move(name)) {}
    void touchesBegan(const TouchSet& t, const Event*) override { write("began", t); }
    void touchesMoved(const TouchSet& t, const Event*) override { write("moved", t); }
    void touchesEnded(const TouchSet& t, const Event*) override { write("ended", t); }
    void touchesCancelled(const TouchSet& t, const Event*) override { write("cancelled", t); }

private:
    void write(const char* what, const TouchSet& touches) {
        std::string line = name_ + ":" + what;
        for (Touch* t : touches) line += " " + std::to_string(t->identifier());
        log_.push_back(line);
    }
    Log& log_;
    std::string name_;
};

class GestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::resetMainForTesting(100);
        TouchDispatcher::main().resetForTesting();
        shell = std::make_unique<HeadlessShell>(ScreenProfile{"test", {400, 600}, 1, UserInterfaceIdiom::Tablet, true});
        window = View::make<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
        view = View::make<LogView>(makeRect(0, 0, 400, 600), log);
        view->setMultipleTouchEnabled(true);
        window->addSubview(view);
    }
    void TearDown() override {
        TouchDispatcher::main().resetForTesting();
        view.reset();
        window.reset();
        shell.reset();
        RunLoop::resetMainForTesting();
    }

    // Adds `gr` to `target` (the content view by default) and logs its actions as "name:state".
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> gr, const std::string& name, View* target = nullptr) {
        gr->addAction([this, name](GestureRecognizer& g) { log.push_back(name + ":" + gestureStateName(g.state())); });
        (target ? target : view.get())->addGestureRecognizer(gr);
        return gr;
    }

    // A finger dragged from `from` by (dx, dy) in `steps` moves, `dt` seconds apart.
    void drag(std::uint64_t id, Point from, double dx, double dy, int steps = 5, double dt = 0.016) {
        touches.down(id, from);
        for (int i = 1; i <= steps; ++i) {
            shell->advance(dt);
            touches.move(id, {from.x + dx * i / steps, from.y + dy * i / steps});
        }
        shell->advance(dt);
        touches.up(id);
    }

    Log log;
    TouchScript touches;
    std::unique_ptr<HeadlessShell> shell;
    std::shared_ptr<Window> window;
    std::shared_ptr<LogView> view;
};

// Says yes to recognising everything together.
struct Together : GestureRecognizerDelegate {
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
        return true;
    }
};

}  // namespace qvx::test
