// Stroke forwarding from the overlay controller's calls to the active tool, the finalisation,
// the eraser's tap, undo and redo hooks and the stroke-end backup.

#include "canvas_fixture.h"

#include "engine/model/DrawingArchive.h"
#include "engine/services/QuorvixActionHintMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/SettingsKeys.h"
#include "engine/storage/IOManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/RectMath.h"

#include <filesystem>

namespace qvx::test {
namespace {

// Calls the canvas's stroke, tap, undo and backup entry points directly and checks what reaches
// the tools, the drawing and the disk. With scripted on, the pencil hands out only the queued
// rects, so the number of working frames is exact; with it off, the real tool renders and leaves
// strokes that can be undone. Later frames and queued work run when a test steps, advances or
// drains the shell, so checks before and after such a call see different states. Both tools write
// to one shared log, which tests clear once their setup is done.
class CanvasStrokes : public CanvasTest {
protected:
    // Actions broadcast through the hub, in order.
    std::vector<int> broadcasts_;
    // Declared after broadcasts_, so the vector exists before the callback that fills it is
    // registered, and it outlives the token.
    ObserverToken broadcastObserver_ = NotificationCenter::defaultCenter().addObserver(
        notifications::kBroadcastActionHintMessage, [this](const Notification& n) {
            // The pointer form of any_cast gives null for another type, so a notification carrying
            // something else is skipped instead of throwing.
            if (auto* h = std::any_cast<std::shared_ptr<QuorvixActionHintMessage>>(&n.object))
                broadcasts_.push_back((*h)->action());
        });
};

TEST_F(CanvasStrokes, StylusStrokeReachesTheToolInTheCanvasOrder) {
    pencil()->setRadius(12);
    // With an empty script the pencil has no rule to give, so the frame made by StrokeEnd finds no
    // work and finalises at once. That is why strokeFinalize is in the log without any shell step.
    pencil()->scripted = true;
    log_.clear();
    QVXPoint s = sample({20, 20}, 2);
    main()->StrokeStart(&s);
    // The pen's radius lasts only as long as the stroke: 12 before, 50 here, and 12 again after
    // StrokeEnd.
    EXPECT_DOUBLE_EQ(pencil()->getRadius(), 50.0);
    QVXPoint m = sample({30, 30}, 2);
    main()->Stroke(&m);
    QVXPoint e = sample({40, 40}, 2);
    main()->StrokeEnd(&e);
    // The first sample is prepared knowing it is the pen's.
    EXPECT_EQ(log_.joined(),
              "setRadius(50) prepare(type 2) strokeStart prepare(type 2) stroke prepare(type 2) strokeEnd "
              "strokeFinalize restoreRadius setRadius(12)");
    EXPECT_DOUBLE_EQ(pencil()->getRadius(), 12.0);
    EXPECT_FALSE(main()->isDrawing());
}

TEST_F(CanvasStrokes, FingerStrokeAfterAPenStrokePreparesItsFirstSampleAsAFinger) {
    drawing().pushTool(drawing().eraser());
    QVXPoint pen = sample({20, 20}, 2);
    // This stroke leaves the eraser holding touch type 2. If the finger's first sample were
    // prepared before the type is updated, the log would show type 2.
    main()->StrokeStart(&pen);
    main()->StrokeEnd(&pen);
    log_.clear();
    QVXPoint finger = sample({50, 50}, 0);
    finger.pathMajorRadius = 30;
    main()->StrokeStart(&finger);
    // The erasers size themselves to a finger, not the pen, while they prepare a sample.
    EXPECT_EQ(log_.calls.at(0), "prepare(type 0)");
    main()->StrokeEnd(&finger);
}

TEST_F(CanvasStrokes, StrokeIsFinalisedOnceAfterItsLastRule) {
    pencil()->scripted = true;
    QVXPoint s = sample({20, 20});
    main()->StrokeStart(&s);
    // Queued after StrokeStart, so all three rects are left for the end. StrokeEnd's own frame
    // takes the first, two steps take the second and third, and the third step gets nothing and
    // finalises.
    pencil()->script = {makeRect(1, 1, 2, 2), makeRect(3, 3, 2, 2), makeRect(5, 5, 2, 2)};
    main()->StrokeEnd(&s);
    EXPECT_EQ(pencil()->finalized, 0) << "the end's own frame still had work";
    EXPECT_TRUE(main()->readyToFinalize());
    shell_.stepFrame();
    shell_.stepFrame();
    EXPECT_EQ(pencil()->finalized, 0);
    shell_.stepFrame();  // the first frame without a rule
    EXPECT_EQ(pencil()->finalized, 1);
    // Further empty frames must not finalise the same stroke again.
    shell_.advance(0.2);
    EXPECT_EQ(pencil()->finalized, 1);
    EXPECT_FALSE(main()->readyToFinalize());
}

TEST_F(CanvasStrokes, SamplesOutsideAStrokeAreRefused) {
    log_.clear();
    // No stroke has begun, so both calls must return before they touch the tool.
    QVXPoint s = sample({20, 20});
    main()->Stroke(&s);
    main()->StrokeEnd(&s);
    EXPECT_TRUE(log_.calls.empty()) << log_.joined();

    main()->StrokeStart(&s);
    main()->StrokeEnd(&s);
    log_.clear();
    main()->Stroke(&s);  // a suspended recogniser's late move
    main()->StrokeEnd(&s);
    EXPECT_TRUE(log_.calls.empty()) << log_.joined();
}

TEST_F(CanvasStrokes, EraserTapIsPreparedWithTheTapsTouchType) {
    drawing().pushTool(drawing().eraser());
    // Leaves the pen's type on the eraser, so a tap prepared with a stale type would log 2 instead
    // of 0.
    QVXPoint pen = sample({20, 20}, 2);
    main()->StrokeStart(&pen);
    main()->StrokeEnd(&pen);
    log_.clear();
    QVXPoint tap = sample({60, 60}, 0);
    main()->handleTap(&tap);
    // Also keeps the index size() - 2 below in range. Counting from the back pins the last two
    // calls while allowing others after the first prepare.
    ASSERT_GE(log_.calls.size(), 3u);
    EXPECT_EQ(log_.calls.front(), "prepare(type 0)");
    EXPECT_EQ(log_.calls[log_.calls.size() - 2], "getTapRadius");
    EXPECT_EQ(log_.calls.back(), "handleTap");
    EXPECT_EQ(drawing().transform(), main()->GetCachedTransform());
}

TEST_F(CanvasStrokes, CrossDrawingOffDisablesTheWorkingIndexAtEveryStrokeEnd) {
    main()->setCrossDrawing(false);
    EXPECT_FALSE(main()->crossDrawing());
    QVXPoint s = sample({20, 20});
    main()->StrokeStart(&s);
    for (int i = 1; i < 10; ++i) {
        QVXPoint m = sample({20.0 + 5 * i, 20});
        main()->Stroke(&m);
    }
    main()->StrokeEnd(&s);
    // Lets the frames render the stroke, so that its points are in the index before they are
    // checked.
    shell_.advance(0.2);
    // Without this check the loop below would pass on an empty index.
    ASSERT_FALSE(drawing().hash()->getPoints().empty());
    for (const SketchPointRef& p : drawing().hash()->getPoints()) EXPECT_FALSE(p->enabled);
}

TEST_F(CanvasStrokes, UndoAndRedoReconfigureAndBroadcast) {
    // The stroke needs real rendering here; a scripted pencil with an empty script would give no
    // rules, and so nothing to undo.
    pencil()->scripted = false;
    QVXPoint s = sample({20, 20});
    main()->StrokeStart(&s);
    for (int i = 1; i < 6; ++i) {
        QVXPoint m = sample({20.0 + 6 * i, 30});
        main()->Stroke(&m);
    }
    main()->StrokeEnd(&s);
    shell_.advance(0.2);
    ASSERT_TRUE(controller_->undoAvailable());

    // Zoomed: undo leaves the page configured for drawing, redo for zooming.
    main()->setTransformNative(AffineTransform::makeScale(2, 2));
    // Copies the 2x zoom into the cached transform. Undo then puts the live transform at identity,
    // and redo brings the zoom of 2 back.
    main()->syncCacheTransformToActiveTransform();
    EXPECT_TRUE(controller_->undoLastStroke());
    EXPECT_EQ(state(), QVXState_DrawingWaiting);
    EXPECT_TRUE(main()->transform().isIdentity());
    ASSERT_TRUE(controller_->redoAvailable());
    controller_->redoLastStroke();
    EXPECT_EQ(state(), QVXState_ZoomingAvailable);
    EXPECT_NEAR(main()->getActualZoom(), 2, 1e-9);
    // One broadcast for each step, in the order they were made: undo first, then redo.
    EXPECT_EQ(broadcasts_, (std::vector<int>{58, 34}));

    // Nothing to redo: nothing at all happens.
    QuorvixStateManager::globalState().setState(QVXState_DrawingWaiting);
    controller_->redoLastStroke();
    EXPECT_EQ(state(), QVXState_DrawingWaiting);
    EXPECT_EQ(broadcasts_.size(), 2u);
}

TEST_F(CanvasStrokes, ThreeFingerTapUndoesOnlyWhenTheSettingAllowsIt) {
    QVXPoint s = sample({20, 20});
    main()->StrokeStart(&s);
    QVXPoint m = sample({60, 60});
    main()->Stroke(&m);
    main()->StrokeEnd(&s);
    shell_.advance(0.2);
    UserDefaults::standard().setBool(settings::kThreeFingerTapGesture.key, false);
    // Taken before the undo and compared at the end: undoing steps back over the stroke but keeps
    // its entry, so the count does not change.
    const std::size_t entries = drawing().strokeCount();
    controller_->threetapHandler();
    // With the setting off the tap is neither counted nor acted on.
    EXPECT_EQ(QuorvixActions::getActionCount(63), 0);
    EXPECT_TRUE(controller_->undoAvailable());
    UserDefaults::standard().setBool(settings::kThreeFingerTapGesture.key, true);
    controller_->threetapHandler();
    EXPECT_EQ(QuorvixActions::getActionCount(63), 1);
    EXPECT_FALSE(controller_->undoAvailable());
    EXPECT_EQ(drawing().strokeCount(), entries);
}

TEST_F(CanvasStrokes, BackupWritesTheDrawingThenItsThumbnailWithTheLoopOff) {
    main()->backupImage();
    EXPECT_FALSE(main()->hasDisplayLink()) << "no frame composites while the drawing is archived";
    // Runs the queued part of the backup; the display link is back only after this.
    shell_.runUntilIdle();
    EXPECT_TRUE(main()->hasDisplayLink());
    const auto data = IOManager::dataPathForUUID(drawing().uuid());
    const auto thumb = IOManager::thumbPathForUUID(drawing().uuid());
    ASSERT_TRUE(data && thumb);
    EXPECT_TRUE(std::filesystem::exists(*data));
    ImageRef t = readPngFile(*thumb);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->height(), 200);
    // The thumbnail is 200 high and keeps the 160 x 240 page's proportions: 200 / 240 * 160 is
    // 133.3, rounded to 133.
    EXPECT_EQ(t->width(), int(std::lround(200.0 / 240 * 160)));
    EXPECT_TRUE(drawing().asyncEncode());
}

TEST_F(CanvasStrokes, FailedBackupKeepsTheOldFileAndWritesNoThumbnail) {
    const auto data = IOManager::dataPathForUUID(drawing().uuid());
    const auto thumb = IOManager::thumbPathForUUID(drawing().uuid());
    ASSERT_TRUE(data && thumb);
    // Creating the inner directory also makes a directory at the data path itself, and since it is
    // not empty, a file cannot take its place.
    std::filesystem::create_directories(*data / "in-the-way");  // the data file cannot be replaced
    // Capturing starts before backupImage and ends after the queue is drained, so the message is
    // caught whichever part prints it.
    testing::internal::CaptureStderr();
    main()->backupImage();
    shell_.runUntilIdle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Could not back up image: "), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(*data / "in-the-way"));
    EXPECT_FALSE(std::filesystem::exists(*thumb)) << "a thumbnail must not show what the file lacks";
    // The loop must come back after a failure too, or the canvas would get no more frames.
    EXPECT_TRUE(main()->hasDisplayLink());
}

TEST_F(CanvasStrokes, EyedropperReadsTheFlattenedDrawing) {
    // The red square runs from 10 to 30 each way, so the point (15, 15) read below lies inside it.
    paintLayer(drawing(), makeRect(10, 10, 20, 20), opaque(255, 0, 0));
    // Tracking has to start before a colour is read: it sets up the pixel checker, which exists
    // until tracking stops.
    main()->colorCircleStartedTracking();
    ASSERT_NE(main()->pixelChecker(), nullptr);
    const std::optional<Color> c = main()->getPixelColorAtLocation({15, 15}, true);
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->red(), 1.0);
    EXPECT_DOUBLE_EQ(c->green(), 0.0);
    main()->colorCircleStoppedTracking();
    EXPECT_EQ(main()->pixelChecker(), nullptr);
}

}  // namespace
}  // namespace qvx::test
