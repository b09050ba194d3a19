#pragma once
// The layer class of the canvas views, the drawing screen's root view and the app window. It
// adds no behaviour of its own; it exists so these views share one layer class that later
// drawing features can extend in one place.

#include "platform/ui/Layer.h"

namespace qvx {

class CAQuorvixLayer : public ViewLayer {
public:
    using ViewLayer::ViewLayer;
};

}  // namespace qvx
