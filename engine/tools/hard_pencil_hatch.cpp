/*
 * Rasterises single black lines by scanning bitmap rows and darkening premultiplied pixels in
 * place, without going through a path. Both draw functions map the end points to pixels, bound
 * each row's candidate columns by solving linear inequalities, then test each candidate exactly,
 * so the bounds may be loose but must not be tight. Opacity is cut to 8 bits once per line, and a
 * line whose opacity becomes 0 is skipped. A false result comes before any pixel is written, so
 * the caller can still draw the line another way.
 */
#include "engine/tools/hard_pencil_hatch.h"

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qvx {

namespace {

// (a x b) / 255, rounded, for 8-bit channel values.
inline std::uint32_t mulUn8(std::uint32_t a, std::uint32_t b) {
    // Exact rounding without a division: 200 x 128 gives t = 25728, then (100 + 25728) >> 8 = 100,
    // the rounded value of 25600 / 255.
    const std::uint32_t t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// The interval of x where k x + c lies in [lo, hi); empty when lo >= hi of the answer.
inline void linearRange(double k, double c, double lo, double hi, double& from, double& to) {
    // Dividing by a negative k swaps the ends: k = -0.5, c = 1 and [0, 3) give -4 to 2. Which end
    // is open is lost here, so callers must test the pixels themselves.
    if (k > 0) {
        from = (lo - c) / k;
        to = (hi - c) / k;
    } else if (k < 0) {
        from = (hi - c) / k;
        to = (lo - c) / k;
    } else if (c >= lo && c < hi) {
        // With k = 0 the condition does not depend on x: it holds for the whole row, leaving the
        // other range to bound it, or for none of it, marked by the reversed pair 1, 0.
        from = -std::numeric_limits<double>::infinity();
        to = std::numeric_limits<double>::infinity();
    } else {
        from = 1;
        to = 0;
    }
}

// Darkens one pixel by black at 8-bit alpha `as`.
inline void darkenBlack(PixelWord& px, std::uint32_t as) {
    // Needs as <= 255, or keep wraps around. The new alpha cannot overflow, because the scaled old
    // alpha is at most keep: alpha 100 under as = 51 becomes 80 + 51 = 131.
    const std::uint32_t keep = 255 - as;
    const PixelWord d = px;
    px = makePixel(std::uint8_t(mulUn8(alphaOf(d), keep) + as), std::uint8_t(mulUn8(redOf(d), keep)),
                   std::uint8_t(mulUn8(greenOf(d), keep)), std::uint8_t(mulUn8(blueOf(d), keep)));
}

// A colour's alpha as the renderer quantises it: 16 bits, then the top 8.
inline std::uint32_t alpha8(double alpha) {
    // The shift truncates, so 0.05 becomes 3277 and then 12, not 13; opacities below about 0.0039
    // become 0. Callers reject NaN beforehand.
    return std::uint32_t(std::clamp(alpha, 0.0, 1.0) * 65535.0 + 0.5) >> 8;
}

// The bitmap's user-to-pixel scale when its transform only translates and scales evenly.
inline bool plainScale(const AffineTransform& m, double& scale) {
    // Comparing magnitudes lets a flipped y axis through, and refusing a = 0 keeps the later
    // division by scale valid.
    if (m.b != 0 || m.c != 0 || std::fabs(m.a) != std::fabs(m.d) || m.a == 0) return false;
    scale = std::fabs(m.a);
    return true;
}

}  // namespace

HatchDash::HatchDash(double phase, const std::vector<double>& lengths) {
    double total = 0;
    for (double l : lengths) {
        if (!std::isfinite(l) || l < 0) return;  // refused: solid, as the path renderer does
        total += l;
    }
    if (total <= 0 || !std::isfinite(phase)) return;
    // Lengths 3, 1, 2 are laid out twice, giving ends 3, 4, 6, 9, 10, 12 and period 12, so an
    // entry's index parity alone tells on from off.
    const int rounds = lengths.size() % 2 == 1 ? 2 : 1;
    double end = 0;
    for (int r = 0; r < rounds; ++r) {
        for (double l : lengths) {
            end += l;
            ends_.push_back(end);
        }
    }
    period_ = end;
    phase_ = std::fmod(phase, period_);
    // fmod keeps the sign of its argument; a phase of -1 in a period of 12 becomes 11.
    if (phase_ < 0) phase_ += period_;
}

bool HatchDash::on(double t) const {
    if (solid()) return true;
    double pos = std::fmod(t + phase_, period_);
    if (pos < 0) pos += period_;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
        // Even entries are on. With lengths 4, 2 and phase 5, t = 0 falls at 5 (off) and t = 1
        // wraps to 0 (on). The strict comparison passes over zero-length entries.
        if (pos < ends_[i]) return i % 2 == 0;
    }
    return false;
}

bool drawHatchLine(BitmapContext& bitmap, Point p, Point q, double width, double alpha, const HatchDash& dash) {
    const AffineTransform m = bitmap.deviceTransform();
    double scale = 1;
    if (!plainScale(m, scale)) return false;
    // The negated tests also catch NaN. Answering true tells the caller the line is dealt with, so
    // it does not stroke it again.
    if (!(alpha > 0) || !(width > 0)) return true;  // draws nothing, as a stroke would
    const Point P = applyTransform(p, m);
    const Point Q = applyTransform(q, m);
    const double dx = Q.x - P.x;
    const double dy = Q.y - P.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0) || !std::isfinite(length)) return true;  // butt caps: a point draws nothing
    const double ux = dx / length;
    const double uy = dy / length;
    const double h = width * scale / 2;
    const std::uint32_t as = alpha8(alpha);
    if (as == 0) return true;

    const int w = bitmap.width();
    const int H = bitmap.height();
    const int y0 = std::max(0, int(std::floor(std::min(P.y, Q.y) - h)));
    const int y1 = std::min(H - 1, int(std::ceil(std::max(P.y, Q.y) + h)));
    for (int j = y0; j <= y1; ++j) {
        const double ry = j + 0.5 - P.y;
        // t = ux cx + (uy ry - ux Px) and v = -uy cx + (ux ry + uy Px), cx the pixel centre.
        double ta, tb, va, vb;
        linearRange(ux, uy * ry - ux * P.x, 0, length, ta, tb);
        linearRange(-uy, ux * ry + uy * P.x, -h, h, va, vb);
        const double lo = std::max(ta, va);
        const double hi = std::min(tb, vb);
        if (!(lo <= hi)) continue;
        // Widened by a pixel each side against rounding: a range of 2.2 to 5.9 scans columns 1 to
        // 6, and the test below keeps 2 to 5.
        const int i0 = std::max(0, int(std::ceil(lo - 0.5)) - 1);
        const int i1 = std::min(w - 1, int(std::floor(hi - 0.5)) + 1);
        if (i0 > i1) continue;
        PixelWord* row = nullptr;
        for (int i = i0; i <= i1; ++i) {
            const double rx = i + 0.5 - P.x;
            const double t = rx * ux + ry * uy;
            const double v = -rx * uy + ry * ux;
            // Half-open on both axes, so a centre exactly on the joint of two lines laid end to
            // end counts for the second only.
            if (t < 0 || t >= length || v < -h || v >= h) continue;
            // Dash lengths are in user units while t is in pixels, hence the division.
            if (!dash.on(t / scale)) continue;
            if (!row) row = bitmap.row(j);
            darkenBlack(row[i], as);
        }
    }
    return true;
}

bool drawRoundLine(BitmapContext& bitmap, Point p, Point q, double width, double alpha) {
    const AffineTransform m = bitmap.deviceTransform();
    double scale = 1;
    if (!plainScale(m, scale)) return false;
    if (!(alpha > 0) || !(width > 0)) return true;
    const Point P = applyTransform(p, m);
    const Point Q = applyTransform(q, m);
    // Converting a non-finite value to int below would be undefined.
    if (!std::isfinite(P.x) || !std::isfinite(P.y) || !std::isfinite(Q.x) || !std::isfinite(Q.y)) return true;
    const std::uint32_t as = alpha8(alpha);
    if (as == 0) return true;
    const double h = width * scale / 2;
    // At a pixel width of 0.4, core stays 0.5 and reach 1, so the line keeps a one-pixel footprint
    // while thin = 0.4 lowers its coverage.
    const double thin = std::min(2 * h, 1.0);  // coverage scale of lines below a pixel
    const double core = std::max(h, 0.5);
    const double reach = core + 0.5;
    const double reach2 = reach * reach;
    const double inner = core - 0.5;
    // With no fully covered core, -1 makes the squared-distance test below fail for every pixel.
    const double inner2 = inner > 0 ? inner * inner : -1;
    const double dx = Q.x - P.x;
    const double dy = Q.y - P.y;
    const double len2 = dx * dx + dy * dy;

    const double length = std::sqrt(len2);
    const double ux = length > 0 ? dx / length : 0;
    const double uy = length > 0 ? dy / length : 0;

    const int w = bitmap.width();
    const int H = bitmap.height();
    const int y0 = std::max(0, int(std::floor(std::min(P.y, Q.y) - reach)));
    const int y1 = std::min(H - 1, int(std::ceil(std::max(P.y, Q.y) + reach)));
    for (int j = y0; j <= y1; ++j) {
        PixelWord* row = nullptr;
        const double cy = j + 0.5;
        // The row's span of the capsule (convex, so one interval): the end discs and the band.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const Point& e : {P, Q}) {
            const double ey = cy - e.y;
            // A row beyond an end disc's reach adds nothing from it; going on would take the root
            // of a negative number.
            if (std::fabs(ey) >= reach) continue;
            const double half = std::sqrt(reach2 - ey * ey);
            lo = std::min(lo, e.x - half);
            hi = std::max(hi, e.x + half);
        }
        if (length > 0) {
            const double ry = cy - P.y;
            double ta, tb, va, vb;
            linearRange(ux, uy * ry - ux * P.x, 0, length, ta, tb);
            linearRange(-uy, ux * ry + uy * P.x, -reach, reach, va, vb);
            if (std::max(ta, va) <= std::min(tb, vb)) {
                lo = std::min(lo, std::max(ta, va));
                hi = std::max(hi, std::min(tb, vb));
            }
        }
        if (!(lo <= hi)) continue;
        const int x0 = std::max(0, int(std::floor(lo - 0.5)));
        const int x1 = std::min(w - 1, int(std::ceil(hi - 0.5)));
        for (int i = x0; i <= x1; ++i) {
            const double cx = i + 0.5;
            // Clamping the projection to the segment makes the caps round; a zero-length line
            // measures from P and becomes a dot.
            double s = len2 > 0 ? ((cx - P.x) * dx + (cy - P.y) * dy) / len2 : 0;
            s = std::clamp(s, 0.0, 1.0);
            const double ex = cx - (P.x + s * dx);
            const double ey = cy - (P.y + s * dy);
            const double dist2 = ex * ex + ey * ey;
            if (dist2 >= reach2) continue;
            const double cover = (dist2 <= inner2 ? 1.0 : std::clamp(reach - std::sqrt(dist2), 0.0, 1.0)) * thin;
            if (cover <= 0) continue;
            // Rounded coverage can vanish: as = 12 at cover 0.5 gives 6, at 0.04 gives 0 and the
            // pixel is left alone.
            const auto a = std::uint32_t(as * cover + 0.5);
            if (a == 0) continue;
            if (!row) row = bitmap.row(j);
            darkenBlack(row[i], a);
        }
    }
    return true;
}

}  // namespace qvx
