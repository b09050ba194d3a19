/*
 * Checks colours built from hue, saturation and brightness, from a white level and from raw
 * components, and how each reads back. Results that involve arithmetic are compared within 1e-12,
 * while values expected to pass through untouched are compared exactly. The tests share no state.
 */
#include "platform/foundation/Color.h"

#include <gtest/gtest.h>

namespace qvx {

namespace {
void expectRGBA(const Color& c, double r, double g, double b, double a) {
    EXPECT_NEAR(c.red(), r, 1e-12);
    EXPECT_NEAR(c.green(), g, 1e-12);
    EXPECT_NEAR(c.blue(), b, 1e-12);
    EXPECT_NEAR(c.alpha(), a, 1e-12);
}
}  // namespace

TEST(Color, HueSaturationBrightnessGiveTheExpectedComponents) {
    struct Case {
        double h, s, b;
        double r, g, bl;
    };
    // For hue 0.5, saturation 0.5 and brightness 0.8 the lowest component is 0.8 * (1 - 0.5) =
    // 0.4, and cyan lies half way round the ring, so green and blue hold 0.8.
    const Case cases[] = {
        {0.0, 1, 1, 1, 0, 0},          {1.0 / 3, 1, 1, 0, 1, 0},     {2.0 / 3, 1, 1, 0, 0, 1},
        {1.0, 1, 1, 1, 0, 0},          // the hue ring wraps
        {1.0 / 6, 1, 1, 1, 1, 0},      {0.5, 0.5, 0.8, 0.4, 0.8, 0.8},
        {0.25, 0, 0.3, 0.3, 0.3, 0.3}, // no saturation: a grey
        {0.9, 1, 0, 0, 0, 0},          // no brightness: black
        {0.0, 2, 1, 1, 0, 0},          // saturation clamped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "h=" << c.h << " s=" << c.s << " b=" << c.b);
        expectRGBA(Color::hsb(c.h, c.s, c.b, 0.5), c.r, c.g, c.bl, 0.5);
    }
}

TEST(Color, HSBReadBackInvertsTheConstructor) {
    // Hue 1.0 is left out: it gives the same red as 0.0 and could not read back as itself.
    for (double h : {0.0, 0.1, 0.37, 0.5, 0.66, 0.99}) {
        double hh, s, b, a;
        ASSERT_TRUE(Color::hsb(h, 0.6, 0.7, 0.25).getHSB(hh, s, b, a));
        EXPECT_NEAR(hh, h, 1e-12);
        EXPECT_NEAR(s, 0.6, 1e-12);
        EXPECT_NEAR(b, 0.7, 1e-12);
        EXPECT_EQ(a, 0.25);
    }
    double h, s, b, a;
    ASSERT_TRUE(Color::white(0.4, 1).getHSB(h, s, b, a));
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(b, 0.4);
}

TEST(Color, WhiteLevelOnlyForGreys) {
    double w = -1, a = -1;
    EXPECT_TRUE(Color::white(0.25, 0.5).getWhite(w, a));
    EXPECT_EQ(w, 0.25);
    EXPECT_EQ(a, 0.5);
    expectRGBA(Color::white(0.25, 0.5), 0.25, 0.25, 0.25, 0.5);
    EXPECT_FALSE(Color(1, 0, 0, 1).getWhite(w, a));
    // A false answer still overwrites w: full red yields 0.299, not the 0.25 left by the earlier
    // call.
    EXPECT_NEAR(w, 0.299, 1e-12);
}

TEST(Color, EqualityComparesAllFourComponents) {
    EXPECT_EQ(Color(0.1, 0.2, 0.3, 0.4), Color(0.1, 0.2, 0.3, 0.4));
    EXPECT_NE(Color(0.1, 0.2, 0.3, 0.4), Color(0.1, 0.2, 0.3, 0.5));
    EXPECT_EQ(Color::white(1, 1), Color(1, 1, 1, 1));
}

}  // namespace qvx
