/*
 * Supplies a CAQuorvixLayer, owned by the caller, for MasterView and, by inheritance, MainView.
 */
#include "screen/canvas/MasterView.h"

#include "screen/canvas/CAQuorvixLayer.h"

namespace qvx {

std::unique_ptr<ViewLayer> MasterView::makeLayer() { return std::make_unique<CAQuorvixLayer>(*this); }

}  // namespace qvx
