// Scroll views scroll under a finger through their own pan.

#include "gesture_test_fixture.h"

#include "platform/ui/ScrollView.h"

namespace qvx::test {
namespace {

struct Events : ScrollViewDelegate {
    std::vector<std::string> log;
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        log.push_back(decelerate ? "didEndDragging decelerating" : "didEndDragging");
    }
};

TEST_F(GestureTest, AScrollViewFollowsTheFingerAlongTheAxesItScrollsOn) {
    auto strip = View::make<ScrollView>(makeRect(0, 100, 400, 200));
    strip->setContentSize({1200, 200});  // scrolls sideways only
    Events events;
    strip->setDelegate(&events);
    auto tile = View::make<LogView>(makeRect(0, 0, 200, 200), log, "tile");
    strip->addSubview(tile);
    window->addSubview(strip);

    // Up and down: the strip does not scroll, the tile keeps its touch.
    const Point start = strip->contentOffset();
    drag(1, {100, 150}, 0, 100);
    EXPECT_EQ(strip->contentOffset(), start);
    EXPECT_EQ(log.back(), "tile:ended 1");
    log.clear();

    // Sideways: the content moves with the finger from where it landed; the tile's touch is
    // called off once the drag starts.
    touches.down(2, {150, 200});
    for (int i = 1; i <= 10; ++i) {
        shell->advance(0.016);
        touches.move(2, {150.0 - 10 * i, 200});
    }
    EXPECT_NEAR(strip->contentOffset().x, 100, 1e-9);
    EXPECT_TRUE(strip->isDragging());
    touches.up(2);
    EXPECT_EQ(events.log.front(), "willBeginDragging");
    EXPECT_EQ(std::count(log.begin(), log.end(), "tile:cancelled 2"), 1);
    shell->advance(10);
    const Point before = strip->contentOffset();

    // Scrolling switched off: nothing moves.
    strip->setScrollEnabled(false);
    drag(3, {300, 200}, -100, 0);
    EXPECT_EQ(strip->contentOffset(), before);
}

}  // namespace
}  // namespace qvx::test
