#pragma once
// A pan that must start at an edge of the screen: its first touch lands within a strip along
// one of the chosen edges (screen points), or the recogniser fails at once.

#include "platform/ui/PanGestureRecognizer.h"

#include <cstdint>

namespace qvx {

enum RectEdge : std::uint32_t {
    RectEdgeNone = 0,
    RectEdgeTop = 1,
    RectEdgeLeft = 2,
    RectEdgeBottom = 4,
    RectEdgeRight = 8,
    RectEdgeAll = 15,
};

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;

    static constexpr double kEdgeStrip = 20;

    std::uint32_t edges() const { return edges_; }
    void setEdges(std::uint32_t edges) { edges_ = edges; }
    std::string kindName() const override { return "edge pan"; }

protected:
    bool acceptsStart(const TouchSet& touches) override;

private:
    std::uint32_t edges_ = RectEdgeNone;
};

}  // namespace qvx
