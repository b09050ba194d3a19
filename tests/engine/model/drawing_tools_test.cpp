// The document: its tools made through the registry, the tool stack's rules, the hard-pencil
// swap, the links to its owner, the paper and the dirty state.

#include "drawing_fixture.h"

#include "engine/services/QuorvixStateManager.h"
#include "engine/services/SettingsKeys.h"
#include "platform/foundation/UserDefaults.h"

namespace qvx::test {
namespace {

using ToolStackTest = DrawingTest;

template <class T>
bool is(const ToolRef& t) {
    return dynamic_cast<const T*>(t.get()) != nullptr;
}

TEST_F(ToolStackTest, NewDrawingMakesItsToolsThroughTheRegistry) {
    auto d = makeDrawing();
    EXPECT_TRUE(is<TestHardPencil>(d->hardpencil()));
    EXPECT_TRUE(is<TestSketchPencil>(d->sketchpencil()));
    EXPECT_EQ(d->pencil(), d->sketchpencil());
    EXPECT_TRUE(is<TestPointPencil>(d->pointpencil()));
    // No force sensing: a plain eraser in the eraser slot and a separate pressure eraser.
    EXPECT_TRUE(is<TestPencilEraser>(d->eraser()));
    EXPECT_FALSE(is<TestPressureEraser>(d->eraser()));
    EXPECT_TRUE(is<TestPressureEraser>(d->pressure_eraser()));
    EXPECT_EQ(d->applepencil(), nullptr);
    EXPECT_EQ(d->fillpencil(), nullptr);
    // The hard pencil starts alone on the stack, in the drawing colour, and knows the drawing.
    ASSERT_EQ(d->toolStack().size(), 1u);
    EXPECT_EQ(d->active_tool(), d->hardpencil());
    EXPECT_EQ(d->active_tool()->drawing(), d.get());
    ASSERT_TRUE(d->hardpencil()->drawColor());
    EXPECT_EQ(*d->hardpencil()->drawColor(), Color::black());
    EXPECT_TRUE(d->sketchpencil()->soft());
    EXPECT_EQ(d->hardpencil()->rotation_offset(), 10.0);
}

TEST_F(ToolStackTest, ForceSensingDeviceGetsThePressureEraserAsItsEraser) {
    setCurrentDeviceProfile(tinyDevice(/*forceTouch=*/true));
    UtilClass::resetForTesting();
    auto d = makeDrawing();
    ASSERT_TRUE(UtilClass::pressureSensitive());
    EXPECT_TRUE(is<TestPressureEraser>(d->eraser()));
    EXPECT_EQ(d->pressure_eraser(), nullptr);
}

TEST_F(ToolStackTest, SettingsChooseThePencilAndItsStartingDials) {
    store().setBool(settings::kUseLegacyPencil.key, true);
    store().setBool(settings::kPointillismShader.key, false);
    store().setFloat(settings::kActivePencilRadius.key, 30);
    store().setFloat(settings::kActivePencilRotation2.key, 40);
    store().setFloat(settings::kActiveEraserRadius.key, 60);

    UtilClass::setFocusCircleEnabled(true);
    auto on = makeDrawing();
    EXPECT_TRUE(is<TestLegacyPencil>(on->hardpencil()));
    EXPECT_FALSE(static_cast<TestTool&>(*on->hardpencil()).madeWith.pointillize);
    EXPECT_EQ(on->hardpencil()->getRadius(), 30);
    EXPECT_EQ(on->hardpencil()->getRotation(), 40);
    EXPECT_EQ(on->pencil()->getRadius(), 30);
    EXPECT_EQ(on->eraser()->getRadius(), 60);

    UtilClass::setFocusCircleEnabled(false);
    auto off = makeDrawing();
    const double ownRadius = TestTool(nullptr).getRadius();
    EXPECT_EQ(off->hardpencil()->getRadius(), ownRadius);
    EXPECT_EQ(off->eraser()->getRadius(), ownRadius);
}

TEST_F(ToolStackTest, PushPopAndSwapFollowTheStackRules) {
    auto d = makeDrawing();
    const ToolRef hard = d->hardpencil(), sketch = d->sketchpencil(), eraser = d->eraser(),
                  pressure = d->pressure_eraser();

    // A pencil is never stacked on a pencil.
    EXPECT_EQ(d->pushTool(sketch), sketch);
    EXPECT_EQ(d->active_tool(), hard);
    EXPECT_EQ(d->toolStack().size(), 1u);

    // An eraser over a pencil stacks, and popping returns to the pencil.
    EXPECT_EQ(d->pushTool(eraser), eraser);
    EXPECT_EQ(d->active_tool(), eraser);
    EXPECT_EQ(d->toolStack().size(), 2u);
    EXPECT_EQ(d->popTool(), eraser);
    EXPECT_EQ(d->active_tool(), hard);

    // A pressure eraser replaces a plain eraser on top; popping skips the plain one.
    d->pushTool(eraser);
    d->pushTool(pressure);
    EXPECT_EQ(d->active_tool(), pressure);
    EXPECT_EQ(d->toolStack().size(), 2u);
    // ...and a plain eraser does not displace a pressure eraser.
    d->pushTool(eraser);
    EXPECT_EQ(d->active_tool(), pressure);
    EXPECT_EQ(d->toolStack().size(), 2u);
    EXPECT_EQ(d->popTool(), pressure);
    EXPECT_EQ(d->active_tool(), hard);

    // Popping the last tool leaves none; popping an empty stack answers nothing.
    EXPECT_EQ(d->popTool(), hard);
    EXPECT_EQ(d->active_tool(), nullptr);
    EXPECT_EQ(d->peekTool(), nullptr);
    EXPECT_EQ(d->popTool(), nullptr);
    d->setActiveTool(sketch);
    EXPECT_EQ(d->popTool(), nullptr);
    EXPECT_EQ(d->active_tool(), sketch);

    // With no active tool anything is pushed.
    d->setActiveTool(nullptr);
    d->pushTool(sketch);
    EXPECT_EQ(d->active_tool(), sketch);
    d->swapActiveTool(hard);
    EXPECT_EQ(d->peekTool(), hard);
    EXPECT_EQ(d->toolStack().size(), 1u);
}

TEST_F(ToolStackTest, LegacyPencilSwapCarriesRadiusOnlyWhenActive) {
    auto d = makeDrawing();
    d->hardpencil()->setRadius(42);
    EXPECT_TRUE(d->setLegacyPencil(true));
    EXPECT_TRUE(is<TestLegacyPencil>(d->hardpencil()));
    EXPECT_EQ(d->active_tool(), d->hardpencil());
    EXPECT_EQ(d->active_tool()->getRadius(), 42);
    EXPECT_EQ(d->toolStack().size(), 1u);
    // Already legacy: nothing changes.
    const ToolRef legacy = d->hardpencil();
    EXPECT_FALSE(d->setLegacyPencil(true));
    EXPECT_EQ(d->hardpencil(), legacy);

    // With the eraser over it the slot changes, the eraser stays active, and the stack entry
    // below is the new pencil too, so popping never revives the old one.
    d->pushTool(d->eraser());
    EXPECT_FALSE(d->setLegacyPencil(false));
    EXPECT_TRUE(is<TestHardPencil>(d->hardpencil()));
    EXPECT_EQ(d->active_tool(), d->eraser());
    d->popTool();
    EXPECT_EQ(d->active_tool(), d->hardpencil());
    EXPECT_NE(d->active_tool()->getRadius(), 42);
}

TEST_F(ToolStackTest, DrawColourReachesThePencils) {
    auto d = makeDrawing();
    const Color red(1, 0, 0, 1);
    d->setDrawColor(red);
    EXPECT_EQ(d->drawColor(), red);
    EXPECT_EQ(*d->hardpencil()->drawColor(), red);
    EXPECT_EQ(*d->sketchpencil()->drawColor(), red);
    // A pencil swapped in later draws in the same colour.
    d->setLegacyPencil(true);
    ASSERT_TRUE(d->hardpencil()->drawColor());
    EXPECT_EQ(*d->hardpencil()->drawColor(), red);
}

TEST_F(ToolStackTest, WithoutRegisteredToolsTheDrawingStillWorks) {
    DrawingToolFactory::shared().reset();
    auto d = makeDrawing();
    EXPECT_EQ(d->active_tool(), nullptr);
    EXPECT_EQ(d->hardpencil(), nullptr);
    drawStroke(*d, {20, 20}, 3);
    EXPECT_EQ(d->strokeCount(), 1u);
    EXPECT_TRUE(d->undo());
}

TEST_F(ToolStackTest, OwnerLinksWithAndWithoutBlocks) {
    auto d = makeDrawing();
    EXPECT_EQ(d->token(), nullptr);
    EXPECT_FALSE(d->locked());
    d->setLocked(true);
    EXPECT_FALSE(d->locked());
    d->setRotation(1.5);
    EXPECT_EQ(d->rotation(), 1.5);
    EXPECT_TRUE(d->transform().isIdentity());

    auto token = std::make_shared<DrawingToken>(d->uuid());
    d->setGetTokenBlock([token](Drawing&) { return token; });
    d->setGetTransformBlock([] { return AffineTransform::makeScale(2, 2); });
    d->setLocked(true);
    EXPECT_TRUE(token->locked);
    EXPECT_TRUE(d->locked());
    d->setRotation(3.0);
    EXPECT_EQ(token->rotation, 3.0);
    d->setIsBackground(true);
    EXPECT_TRUE(token->hidden);
    EXPECT_TRUE(d->isBackground());
    EXPECT_EQ(d->transform(), AffineTransform::makeScale(2, 2));
    EXPECT_EQ(d->zoom(), 2);
}

TEST_F(ToolStackTest, PaperColoursByPageIndex) {
    const struct {
        std::uint64_t index;
        Color colour;
    } cases[] = {
        {0, Color::white(1, 1)},       {1, Color::white(2.0 / 3.0, 1)}, {2, Color::white(0.5, 1)},
        {3, Color::white(1.0 / 3.0, 1)}, {4, Color::white(0, 1)},
        {5, Color(1.0, 224.0 / 255.0, 189.0 / 255.0, 1)}, {6, Color::white(1, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(Drawing::pageIndextoPaperColor(c.index), c.colour) << c.index;

    QuorvixStateManager::globalState().setActiveEmptyPage(4);
    EXPECT_EQ(Drawing::currentPaperColor(), Color::white(0, 1));

    auto d = makeDrawing();
    d->setBackgroundColor(Color::white(0, 1));
    ASSERT_TRUE(d->backgroundImage());
    EXPECT_EQ(d->backgroundImage()->width(), 320);
    EXPECT_EQ(d->backgroundImage()->pixel(5, 5), makePixel(255, 0, 0, 0));
}

TEST_F(ToolStackTest, SetDirtyClearsJustCreatedAndResetsGalleryScroll) {
    auto d = makeDrawing();
    d->setJustCreated(true);
    QuorvixStateManager::globalState().setGalleryScrollPosition(300);
    d->setDirty(false);
    EXPECT_TRUE(d->justCreated());
    EXPECT_EQ(QuorvixStateManager::globalState().galleryScrollPosition(), 0);
    d->setDirty(true);
    EXPECT_FALSE(d->justCreated());
    EXPECT_TRUE(d->dirty());
}

}  // namespace
}  // namespace qvx::test
