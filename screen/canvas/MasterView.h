#pragma once
// The drawing screen's root view. Its first subview is the canvas container, which holds the
// paper, layer-1 and main canvas views back to front. The gallery layout and the hit testing
// of gallery mode belong to this class as well and are added with the gallery.

#include "platform/ui/View.h"

namespace qvx {

class MasterView : public View {
public:
    explicit MasterView(Rect frame = {}) : View(frame) {}

protected:
    std::unique_ptr<ViewLayer> makeLayer() override;
};

}  // namespace qvx
