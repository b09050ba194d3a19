#pragma once
// The pan that scrolls a scroll view: each scroll view has one (it makes it itself). It begins
// when a drag goes along an axis the view scrolls on (so a drag across a strip that only
// scrolls sideways is left to others), and drives the view's dragging from where the touch
// landed; lifting hands the release over to the view's deceleration or paging. It cancels the
// content's touches when the view allows that (canCancelContentTouches).

#include "platform/ui/PanGestureRecognizer.h"

namespace qvx {

class ScrollView;

class ScrollPanGestureRecognizer : public PanGestureRecognizer {
public:
    // `scrollView` owns this recogniser (through its recogniser list) and outlives it there.
    explicit ScrollPanGestureRecognizer(ScrollView& scrollView);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    std::string kindName() const override { return "scroll pan"; }

protected:
    bool acceptsMovement(Point translation) override;

private:
    void onAction();

    ScrollView& scroll_;
};

}  // namespace qvx
