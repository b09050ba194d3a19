#pragma once
// A colour as RGBA doubles (not premultiplied), with white-level and hue/saturation/brightness
// constructors and component read-back. Components are kept as given; drawing clamps.

namespace qvx {

class Color {
public:
    Color() = default;  // transparent black
    Color(double r, double g, double b, double a) : r_(r), g_(g), b_(b), a_(a) {}

    static Color white(double w, double a) { return Color(w, w, w, a); }
    // h, s, b in [0, 1] (h wraps: 1.0 is red again); out-of-range s and b are clamped.
    static Color hsb(double h, double s, double b, double a);
    static Color black() { return Color(0, 0, 0, 1); }
    static Color clear() { return Color(0, 0, 0, 0); }

    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }

    Color withAlpha(double a) const { return Color(r_, g_, b_, a); }

    // Always succeeds for an RGBA colour; hue is in [0, 1), 0 for greys.
    bool getHSB(double& h, double& s, double& b, double& a) const;
    // Succeeds only for a grey (r == g == b); otherwise answers false and sets w to the
    // colour's luma as a best approximation.
    bool getWhite(double& w, double& a) const;
    void getRGBA(double& r, double& g, double& b, double& a) const { r = r_; g = g_; b = b_; a = a_; }

    friend bool operator==(const Color&, const Color&) = default;

private:
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

}  // namespace qvx
