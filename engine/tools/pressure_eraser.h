#pragma once
// The eraser whose opacity follows the touch force. The drawing uses it on pressure-sensing
// devices and for stylus strokes. It is never smart. With a stylus its radius is the smallest
// (8) and its opacity 0.8 (a stroke) or 1.2 (a tap) times the force-derived pressure.

#include "engine/tools/pencil_eraser.h"

namespace qvx {

class pressure_eraser : public pencil_eraser {
public:
    explicit pressure_eraser(Drawing* drawing);

    bool smart() const override { return false; }
    // The pressure from a force value of 0..100 (110 is full opacity). The stamp's opacity is
    // worked out from it in getAlpha alone, so every batch of a stroke erases alike.
    void setPressure(double p);
    double pressure() const { return _pressure; }
    // With a force-reporting start sample, outside previews and without the override:
    // pressure x 1.2 for a tap and x 0.8 for a stroke; otherwise the eraser's table.
    double getAlpha(bool preview, bool IsTap) override;
    void HandleQVXPoint(QVXPoint& p) override;

private:
    double _pressure = 0;
};

}  // namespace qvx
