// The screen as pixels: a small view tree composited on the headless shell, redraws coalesced
// into one per frame, and only the changed part of the screen drawn again.

#include "ui_test_support.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <vector>

using namespace qvx;

namespace {

constexpr PixelWord kWhite = makePixel(255, 255, 255, 255);
constexpr PixelWord kBlack = makePixel(255, 0, 0, 0);
constexpr PixelWord kRed = makePixel(255, 255, 0, 0);
constexpr PixelWord kBlue = makePixel(255, 0, 0, 255);
constexpr PixelWord kGreen = makePixel(255, 0, 255, 0);

// Fills what it is asked to redraw with one colour and remembers each rect.
class Painter : public View {
public:
    using View::View;
    Color color = Color(0, 1, 0, 1);
    std::vector<Rect> drawn;
    void drawRect(Rect dirty) override {
        drawn.push_back(dirty);
        BitmapContext* ctx = currentContext();
        ASSERT_NE(ctx, nullptr);
        ctx->setFillColor(color);
        ctx->fillRect(dirty);
    }
};

class ViewRendering : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        shell = std::make_unique<HeadlessShell>(test::tinyProfile());  // 40 x 30 points, 80 x 60 pixels
        window = View::make<Window>(makeRect(0, 0, 40, 30));
        window->setBackgroundColor(Color::white(1, 1));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        shell.reset();
        UiTest::TearDown();
    }
    // The colour of the point (x, y), read at the pixel under its top-left quarter.
    PixelWord at(const ImageRef& img, double x, double y) { return img->pixel(int(x * 2), int(y * 2)); }

    std::unique_ptr<HeadlessShell> shell;
    std::shared_ptr<Window> window;
};

TEST_F(ViewRendering, SmallTreeGivesExactPixels) {
    auto red = View::make(makeRect(5, 5, 10, 10));
    red->setBackgroundColor(Color(1, 0, 0, 1));
    auto blue = View::make(makeRect(2, 2, 4, 4));  // inside red: 7..11 on screen
    blue->setBackgroundColor(Color(0, 0, 1, 1));
    red->addSubview(blue);
    auto clipper = View::make(makeRect(20, 5, 10, 10));
    clipper->setClipsToBounds(true);
    auto spill = View::make(makeRect(5, 5, 20, 20));  // reaches past the clipper's edges
    spill->setBackgroundColor(Color(0, 0, 0, 1));
    clipper->addSubview(spill);
    auto hidden = View::make(makeRect(0, 20, 40, 10));
    hidden->setBackgroundColor(Color(0, 0, 1, 1));
    hidden->setHidden(true);
    // A 10 x 4 bar turned a quarter turn about its centre (36, 22): 34..38 x 17..27.
    auto turned = View::make(makeRect(31, 20, 10, 4));
    turned->setBackgroundColor(Color(0, 1, 0, 1));
    turned->setTransform(AffineTransform::makeRotation(M_PI / 2));
    for (auto& v : {red, clipper, hidden, turned}) window->addSubview(v);

    const ImageRef img = shell->renderScreen();
    ASSERT_EQ(img->width(), 80);
    ASSERT_EQ(img->height(), 60);
    struct Probe {
        double x, y;
        PixelWord expected;
        const char* what;
    } probes[] = {
        {1, 1, kWhite, "window background"},
        {5, 5, kRed, "red's top-left pixel"},
        {14.5, 14.5, kRed, "red's last pixel"},
        {15, 15, kWhite, "just past red"},
        {7, 7, kBlue, "subview placed in red's space"},
        {10.5, 10.5, kBlue, "blue's last pixel"},
        {11, 11, kRed, "just past blue"},
        {25, 10, kBlack, "spill inside the clipper"},
        {29.5, 14.5, kBlack, "clipper's last pixel"},
        {30, 10, kWhite, "spill clipped on the right"},
        {25, 15, kWhite, "spill clipped below"},
        {5, 25, kWhite, "hidden view"},
        {36, 18, kGreen, "turned bar, top"},
        {36, 26.5, kGreen, "turned bar, bottom"},
        {32, 22, kWhite, "where the bar lay before the turn"},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(at(img, p.x, p.y), p.expected) << std::hex << at(img, p.x, p.y);
    }
}

TEST_F(ViewRendering, AlphaAndCornerRadiusBlend) {
    auto faint = View::make(makeRect(0, 0, 10, 10));
    faint->setBackgroundColor(Color(0, 0, 0, 1));
    faint->setAlpha(0.5);
    auto round = View::make(makeRect(20, 0, 20, 20));
    round->setBackgroundColor(Color(1, 0, 0, 1));
    round->layer().setCornerRadius(10);
    window->addSubview(faint);
    window->addSubview(round);
    const ImageRef img = shell->renderScreen();
    // Black at half alpha over white: 127 or 128 depending on rounding, so allow one step.
    const PixelWord grey = at(img, 5, 5);
    EXPECT_NEAR(redOf(grey), 128, 1);
    EXPECT_EQ(redOf(grey), blueOf(grey));
    EXPECT_EQ(at(img, 30, 10), kRed);    // the middle of the disc
    EXPECT_EQ(at(img, 20, 0), kWhite);   // the cut corner
}

TEST_F(ViewRendering, ManyInvalidationsInAFrameGiveOneRedrawOfTheirUnion) {
    auto painter = View::make<Painter>(makeRect(0, 0, 40, 30));
    window->addSubview(painter);
    shell->stepFrame();
    ASSERT_EQ(painter->drawn.size(), 1u);  // the first display draws it all
    EXPECT_EQ(painter->drawn[0], makeRect(0, 0, 40, 30));
    const auto composites = shell->compositor().compositeCount();

    painter->color = Color(0, 0, 1, 1);
    painter->setNeedsDisplayInRect(makeRect(2, 2, 3, 3));
    painter->setNeedsDisplayInRect(makeRect(10, 4, 2, 2));
    painter->setNeedsDisplayInRect(makeRect(6, 8, 1.25, 1));  // a fraction: whole pixels are redrawn
    for (int i = 0; i < 50; ++i) painter->setNeedsDisplayInRect(makeRect(3, 3, 1, 1));
    shell->stepFrame();

    ASSERT_EQ(painter->drawn.size(), 2u);
    EXPECT_EQ(painter->drawn[1], makeRect(2, 2, 10, 7));
    EXPECT_EQ(shell->compositor().compositeCount(), composites + 1);
    EXPECT_EQ(shell->compositor().lastRedrawPixels(), makeRect(4, 4, 20, 14));
    const ImageRef img = shell->compositor().snapshot();
    EXPECT_EQ(at(img, 2, 2), kBlue);
    EXPECT_EQ(at(img, 11.5, 8.5), kBlue);  // inside the union though never asked for itself
    EXPECT_EQ(at(img, 12, 8), kGreen);     // outside: the old content stays
    EXPECT_EQ(at(img, 1.5, 1.5), kGreen);

    shell->stepFrame();  // nothing asked: nothing drawn
    EXPECT_EQ(painter->drawn.size(), 2u);
    EXPECT_EQ(shell->compositor().compositeCount(), composites + 1);
}

TEST_F(ViewRendering, OnlyTheChangedPartOfTheScreenIsDrawnAgain) {
    auto a = View::make(makeRect(0, 0, 5, 5));
    a->setBackgroundColor(Color(1, 0, 0, 1));
    auto b = View::make(makeRect(30, 20, 5, 5));
    b->setBackgroundColor(Color(0, 0, 1, 1));
    window->addSubview(a);
    window->addSubview(b);
    shell->renderScreen();
    // A marker in a corner no change reaches: it survives every pass below.
    shell->compositor().bitmap().setPixel(79, 0, kGreen);

    a->setCenter({7.5, 2.5});  // moves right by 5
    EXPECT_EQ(shell->compositor().update(), makeRect(0, 0, 20, 10));  // old and new place
    b->removeFromSuperview();
    EXPECT_EQ(shell->compositor().update(), makeRect(60, 40, 10, 10));
    EXPECT_TRUE(shell->compositor().update().isNull());

    const ImageRef img = shell->compositor().snapshot();
    EXPECT_EQ(img->pixel(79, 0), kGreen);
    EXPECT_EQ(at(img, 1, 1), kWhite);
    EXPECT_EQ(at(img, 6, 1), kRed);
    EXPECT_EQ(at(img, 31, 21), kWhite);
}

TEST_F(ViewRendering, FramesOnTheVirtualClockShowChanges) {
    auto a = View::make(makeRect(0, 0, 5, 5));
    a->setBackgroundColor(Color(1, 0, 0, 1));
    window->addSubview(a);
    shell->advance(0.05);
    EXPECT_EQ(at(shell->compositor().snapshot(), 1, 1), kRed);
    const auto before = shell->framesShown();
    a->setBackgroundColor(Color(0, 0, 1, 1));
    shell->advance(1.0);
    EXPECT_EQ(at(shell->compositor().snapshot(), 1, 1), kBlue);
    EXPECT_NEAR(double(shell->framesShown() - before), 60, 1);
}

}  // namespace
