/*
 * Checks how a device profile, a few settings and orientation numbers become screen sizes, turned
 * images, drawing transforms and switches. Many answers are kept between calls, among them the
 * device profile, the last good orientation and pressure sensitivity, so tests change the source
 * and then reset or replace what is kept before asking again. Orientation logic is checked against
 * literal tables, with out-of-range numbers included because they have defined fallbacks. The rest
 * covers the clock, loading thumbnails by UUID and the settings page handler.
 */
#include "ServicesFixture.h"

#include "engine/services/DeviceProfile.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClassScreen.h"
#include "engine/services/UtilClassSettings.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Png.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace qvx {
namespace {

using test::ServicesTest;
using ScreenTest = ServicesTest;
using U = UtilClassScreen;
constexpr double kPi = std::numbers::pi;

TEST_F(ScreenTest, TheTabletIsTheDefaultDevice) {
    EXPECT_EQ(U::screenSizePotraitInPoints(), (Size{768, 1024}));
    // Pixels are points times the profile's scale: 768 x 1024 at scale 2 gives 1536 x 2048.
    EXPECT_EQ(U::screenSizePotraitInPixels(), (Size{1536, 2048}));
    EXPECT_EQ(U::screenBounds(), makeRect(0, 0, 1536, 2048));
    EXPECT_EQ(U::getInitialLayerSize(), (Size{1536, 2048}));
    EXPECT_FALSE(U::isIPhone());
    EXPECT_FALSE(U::nonRetinaIpad());
    EXPECT_TRUE(U::wantRetinaOutput());
    EXPECT_FALSE(U::isWideScreen());
    EXPECT_EQ(U::puckActivationThreshold(), 350.0);
}

TEST_F(ScreenTest, ThePhoneIsChosenByTheEnvironmentOrBySetting) {
    ::setenv("QUORVIX_DEVICE", "phone", 1);
    // The chosen profile is held between calls, so each change of the environment or the setting
    // needs this reset before it shows.
    resetDeviceProfileForTesting();
    EXPECT_TRUE(U::isIPhone());
    EXPECT_EQ(U::screenSizePotraitInPoints(), (Size{375, 667}));
    EXPECT_EQ(U::screenSizePotraitInPixels(), (Size{750, 1334}));

    // A name that is no device falls back to the tablet, with a log line.
    ::setenv("QUORVIX_DEVICE", "toaster", 1);
    resetDeviceProfileForTesting();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(U::isIPhone());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("toaster"), std::string::npos);

    ::unsetenv("QUORVIX_DEVICE");
    // The capital P is deliberate input: the name matches although the environment variable used
    // lower case.
    store().setString(settings::kDeviceProfile.key, "Phone");
    resetDeviceProfileForTesting();
    EXPECT_TRUE(U::isIPhone());

    // The environment wins over the setting.
    ::setenv("QUORVIX_DEVICE", "tablet", 1);
    resetDeviceProfileForTesting();
    EXPECT_FALSE(U::isIPhone());
    ::unsetenv("QUORVIX_DEVICE");
}

TEST_F(ScreenTest, SizesArePortraitWhateverTheDevicePosition) {
    // Position 3 lies sideways, so the profile's own bounds turn to 1024 x 768, while the portrait
    // sizes must not follow.
    setDeviceOrientation(3);
    EXPECT_EQ(currentDeviceProfile().boundsInPoints(), (Size{1024, 768}));
    EXPECT_EQ(U::screenSizePotraitInPoints(), (Size{768, 1024}));
    EXPECT_EQ(U::screenSizePotraitInPixels(), (Size{1536, 2048}));

    DeviceProfile flat = DeviceProfile::tablet();
    // The points stay those of the tablet; the scale alone decides between retina and non-retina.
    flat.scale = 1.0;
    setCurrentDeviceProfile(flat);
    EXPECT_TRUE(U::nonRetinaIpad());
    EXPECT_FALSE(U::wantRetinaOutput());

    DeviceProfile wide = DeviceProfile::phone();
    wide.portraitPoints = {320, 568};
    setCurrentDeviceProfile(wide);
    EXPECT_TRUE(U::isWideScreen());
}

TEST_F(ScreenTest, RotationsMapToOrientations) {
    struct Case { double r; int device; int image; };
    // A rotation matches a quarter or half turn only within about 0.1 radian. 3.1 is 0.04 short of
    // pi and matches upside down, while pi/2 + 0.11 is just outside its band. Angles that match
    // nothing, such as 1.0, answer portrait: device 1, image 0.
    const Case cases[] = {
        {0.05, 1, 0},      {kPi / 2, 4, 2}, {-kPi / 2, 3, 3}, {3.1, 2, 1},
        {-3.1, 2, 1},      {1.0, 1, 0},     {0.0999, 1, 0},   {kPi / 2 + 0.11, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U::rotationToDeviceOrientation(c.r), c.device) << c.r;
        EXPECT_EQ(U::rotationToImageOrientation(c.r), c.image) << c.r;
    }
    EXPECT_TRUE(U::rotationIsPortrait(-0.09));
    // A half turn counts with either sign, whereas for quarter turns the sign separates right
    // (negative) from left (positive).
    EXPECT_TRUE(U::rotationIsPortraitUpsideDown(-kPi));
    EXPECT_TRUE(U::rotationIsToTheRight(-kPi / 2));
    EXPECT_TRUE(U::rotationIsToTheLeft(kPi / 2));
    EXPECT_FALSE(U::rotationIsToTheLeft(-kPi / 2));
}

TEST_F(ScreenTest, OrientationNumbersConvert) {
    struct Case { int o; int fix; bool valid; int imageToDevice; int interfaceToImage; int deviceToImage; };
    // fix keeps 1 to 4 and 7 and turns the other numbers here into 1. Image to device adds one for
    // 0 to 3 and answers 1 beyond. Interface and device numbers disagree on the sideways pair:
    // interface 3 and 4 map to images 3 and 2, device 3 and 4 to images 2 and 3, so the two
    // converters can't be swapped.
    const Case cases[] = {
        {0, 1, false, 1, 0, 0}, {1, 1, true, 2, 0, 0}, {2, 2, true, 3, 1, 1},
        {3, 3, true, 4, 3, 2},  {4, 4, true, 1, 2, 3}, {5, 1, false, 1, 0, 0},
        {6, 1, false, 1, 0, 0}, {7, 7, true, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.o);
        EXPECT_EQ(U::fix(c.o), c.fix);
        EXPECT_EQ(U::orienationIsValid(c.o), c.valid);
        EXPECT_EQ(U::ImageToDeviceOrientation(c.o), c.imageToDevice);
        EXPECT_EQ(U::InterfaceToImageOrientation(c.o), c.interfaceToImage);
        EXPECT_EQ(U::DeviceToImageOrientation(c.o), c.deviceToImage);
    }
    // Sideways means that one orientation is from the pair 1, 2 and the other from 3, 4, in either
    // order.
    EXPECT_TRUE(U::orientationIsSideways(3, 2));
    EXPECT_TRUE(U::orientationIsSideways(1, 4));
    EXPECT_FALSE(U::orientationIsSideways(1, 2));
    EXPECT_TRUE(U::orientationIsUpsideDown(5, 2)) << "5 counts as portrait";
    EXPECT_TRUE(U::orientationIsUpsideDown(4, 3));
    // Both 0 and 6 are fixed to 1 first, so they compare as the same orientation.
    EXPECT_FALSE(U::orientationIsUpsideDown(0, 6));
    EXPECT_FALSE(U::orientationIsUpsideDown(1, 3));
    // Either cause is enough by itself: interface orientation 2, or a view turned by pi.
    EXPECT_TRUE(U::interfaceIsFlipped(2, 0.0));
    EXPECT_TRUE(U::interfaceIsFlipped(1, kPi));
    EXPECT_FALSE(U::interfaceIsFlipped(1, 0.0));
}

TEST_F(ScreenTest, UpDirectionAndGestureTables) {
    // Rows a = 0..7; columns d = 1, 2, 3, 4.
    const int up[8][4] = {{2, 4, 3, 1}, {2, 4, 3, 1}, {1, 3, 4, 2}, {3, 2, 1, 4},
                          {4, 1, 2, 3}, {2, 4, 3, 1}, {2, 4, 3, 1}, {1, 1, 1, 1}};
    // Rows 0, 5 and 6 repeat row 1, since those numbers count as portrait, but row 7 has its own
    // answer of 1 throughout. d starts at 1, hence the column d - 1.
    for (int a = 0; a < 8; ++a) {
        for (int d = 1; d <= 4; ++d) EXPECT_EQ(U::upDirection(a, d), up[a][d - 1]) << a << "," << d;
    }
    EXPECT_EQ(U::upDirection(3, 0), 4) << "any other d";

    // Rows g = 1, 2, 4, 8; columns o = 2, 3, 4.
    const int gestures[4] = {1, 2, 4, 8};
    // Orientation 2 swaps 1 with 2 and 4 with 8. Orientation 3 runs through the cycle 1, 4, 2, 8
    // and back to 1, and orientation 4 runs through it backwards, so turning a gesture by 3 and
    // then by 4 gives the first one back.
    const int turned[4][3] = {{2, 4, 8}, {1, 8, 4}, {8, 2, 1}, {4, 1, 2}};
    for (int gi = 0; gi < 4; ++gi) {
        for (int o = 2; o <= 4; ++o) EXPECT_EQ(U::translateGesture(gestures[gi], o), turned[gi][o - 2]);
        EXPECT_EQ(U::translateGesture(gestures[gi], 1), gestures[gi]);
        EXPECT_EQ(U::translateGesture(gestures[gi], 5), gestures[gi]);
    }
    // 3 is the bits 1 and 2 together. Only single gestures are turned; a combination passes
    // through unchanged.
    EXPECT_EQ(U::translateGesture(3, 2), 3);
}

TEST_F(ScreenTest, LastGoodOrientationFallsBackToTheDevice) {
    setDeviceOrientation(0);
    EXPECT_EQ(U::getLastGoodOrientation(), 0);
    setDeviceOrientation(4);
    EXPECT_EQ(U::getLastGoodOrientation(), 4) << "0 was not kept: the device is asked again";
    setDeviceOrientation(1);
    EXPECT_EQ(U::getLastGoodOrientation(), 4) << "4 was kept";
    U::setLastGoodOrientation(2);
    EXPECT_EQ(U::getLastGoodOrientation(), 2);
}

TEST_F(ScreenTest, PercentageToBottomFollowsTheLastGoodOrientation) {
    struct Case { int orientation; Point p; double expected; };
    // Only y counts, divided by the screen's extent in that orientation: 1024 for 1 and 2, so 256
    // gives 0.25, and 768 for 3 and 4, so 384 gives 0.5. Numbers 5 and 7 answer 0.
    const Case cases[] = {
        {1, {0, 512}, 0.5}, {2, {10, 256}, 0.25}, {3, {0, 512}, 512.0 / 768}, {4, {0, 384}, 0.5},
        {5, {0, 512}, 0.0}, {7, {0, 512}, 0.0},
    };
    for (const auto& c : cases) {
        U::setLastGoodOrientation(c.orientation);
        EXPECT_DOUBLE_EQ(U::percentageToBottom(c.p), c.expected) << c.orientation;
    }
    // Forgets the 7 set by the last case; otherwise the device's 0 would not be asked for.
    U::resetForTesting();
    setDeviceOrientation(0);
    EXPECT_DOUBLE_EQ(U::percentageToBottom({0, 512}), 0.5) << "unknown counts as portrait";
}

TEST_F(ScreenTest, PressureAndFocusCircleSwitches) {
    // The tablet's screen senses no force: pressure-sensitive NO, focus circle on by default.
    EXPECT_TRUE(U::pressureActive());
    EXPECT_FALSE(U::pressureSensitive());
    EXPECT_TRUE(U::focusCircleEnabled());

    // A phone senses force, but with pressure off the answer is NO and not kept.
    setCurrentDeviceProfile(DeviceProfile::phone());
    // Drops the pressure answer already worked out for the tablet, which would otherwise be
    // carried over to the phone.
    U::resetForTesting();
    UtilClassSettings::setDefaultFloat(settings::kPressureScalingNew.key, 0);
    EXPECT_FALSE(U::pressureActive());
    EXPECT_FALSE(U::pressureSensitive());
    EXPECT_TRUE(U::focusCircleEnabled());
    // Any earlier call that answered NO with pressure off must not have been kept, or this change
    // to 0.5 would go unseen.
    UtilClassSettings::setDefaultFloat(settings::kPressureScalingNew.key, 0.5);
    EXPECT_TRUE(U::pressureSensitive());
    EXPECT_FALSE(U::focusCircleEnabled()) << "absent: NOT pressure-sensitive";
    // Once known, the answer holds for the run whatever the setting does.
    UtilClassSettings::setDefaultFloat(settings::kPressureScalingNew.key, 0);
    EXPECT_TRUE(U::pressureSensitive());

    // The focus circle has three sources in order: the override set in memory, then the stored
    // setting, then the opposite of pressure sensitivity when nothing is stored.
    UtilClassSettings::setBool(settings::kFocusCircleEnabled.key, true);
    EXPECT_TRUE(U::focusCircleEnabled());
    U::setFocusCircleEnabled(false);
    EXPECT_FALSE(U::focusCircleEnabled()) << "the override beats the setting";
    EXPECT_TRUE(store().boolForKey(settings::kFocusCircleEnabled.key)) << "and stores nothing";

    EXPECT_FALSE(U::legacyMenu());
    EXPECT_TRUE(U::smartEraser());
    EXPECT_TRUE(U::shadeBetweenStrokes());
    // Each value is the opposite of the default seen just above, so reading it back shows that the
    // store is asked again on each call.
    UtilClassSettings::setBool("LEGACY_TOOL_TRAY", true);
    UtilClassSettings::setBool("smart_eraser", false);
    UtilClassSettings::setBool("INTERSTROKE_SHADING", false);
    EXPECT_TRUE(U::legacyMenu());
    EXPECT_FALSE(U::smartEraser());
    EXPECT_FALSE(U::shadeBetweenStrokes());
}

TEST_F(ScreenTest, TimestampStartsNearZeroAndNeverDecreases) {
    const double first = U::timestamp();
    EXPECT_GE(first, 0.0);
    // The bound of 10 ms holds only if time zero is set close to this first call; counting from
    // process start could exceed it after other tests have run.
    EXPECT_LT(first, 0.01);
    double last = first;
    for (int i = 0; i < 1000; ++i) {
        const double t = U::timestamp();
        // Equal readings are allowed, because two calls may fall within one tick of the clock.
        EXPECT_GE(t, last);
        last = t;
    }
}

// A 2 x 3 image whose pixels are all different, to see where each one goes.
ImageRef asymmetricImage() {
    std::vector<PixelWord> pixels;
    // The red value of pixel (x, y) is 2y + x + 1, so it names the pixel's first position after
    // any turn.
    for (std::uint8_t i = 1; i <= 6; ++i) pixels.push_back(makePixel(255, i, 0, 0));
    return Image::make(2, 3, std::move(pixels));
}

// Lays the image out as rows of red values, so a turned image compares with a literal grid. A
// quarter turn of the 2 x 3 image gives two rows of three, which checks the new width and height
// too.
std::vector<std::vector<int>> redChannel(const Image& image) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width(); ++x) rows.back().push_back(redOf(image.pixel(x, y)));
    }
    return rows;
}

TEST_F(ScreenTest, ImagesTurnBetweenOrientations) {
    const ImageRef image = asymmetricImage();  // rows {1,2} {3,4} {5,6}
    EXPECT_EQ(U::transformImage(image, 5, 1), image) << "both fix to portrait: the image itself";
    EXPECT_EQ(U::transformImage(image, 3, 3), image);

    using Grid = std::vector<std::vector<int>>;
    // Clockwise, the left column read from the bottom up (5, 3, 1) becomes the top row.
    const Grid clockwise{{5, 3, 1}, {6, 4, 2}};
    const Grid anticlockwise{{2, 4, 6}, {1, 3, 5}};
    const Grid halfTurn{{6, 5}, {4, 3}, {2, 1}};
    struct Case { int s, d; Grid expected; };
    // Opposite directions undo each other: 1 to 3 is anticlockwise and 3 to 1 clockwise, while 1
    // to 2 and 3 to 4 are half turns. The source 0 is fixed to 1 and so gives the same half turn
    // as 1 to 2.
    const Case cases[] = {
        {1, 2, halfTurn},      {1, 3, anticlockwise}, {1, 4, clockwise},     {2, 3, clockwise},
        {2, 4, anticlockwise}, {3, 1, clockwise},     {3, 2, anticlockwise}, {3, 4, halfTurn},
        {4, 1, anticlockwise}, {4, 2, clockwise},     {4, 3, halfTurn},      {0, 2, halfTurn},
    };
    for (const auto& c : cases) {
        auto turned = U::transformImage(image, c.s, c.d);
        ASSERT_TRUE(turned);
        EXPECT_EQ(redChannel(*turned), c.expected) << c.s << " -> " << c.d;
    }
    EXPECT_EQ(U::transformImage(nullptr, 1, 2), nullptr);
}

TEST_F(ScreenTest, ContextTransformsFollowTheTable) {
    auto context = BitmapContext::create(40, 20);
    ASSERT_TRUE(context);
    const Size size{40, 20};
    EXPECT_EQ(U::transformContext(*context, 1, 1, size), (Size{40, 20}));
    // This maps (x, y) to (x, 20 - y), a vertical flip that uses the height to stay inside the
    // context. Equal orientations therefore don't mean an untouched transform.
    EXPECT_EQ(context->currentTransform(), (AffineTransform{1, 0, 0, -1, 0, 20})) << "F";

    // The transform stays in the context after the call, so each combination needs a new one that
    // starts from identity.
    context = BitmapContext::create(40, 20);
    EXPECT_EQ(U::transformContext(*context, 2, 1, size), (Size{40, 20}));
    // This maps (x, y) to (40 - x, y), a mirror from side to side that uses the width.
    EXPECT_EQ(context->currentTransform(), (AffineTransform{-1, 0, 0, 1, 40, 0})) << "M";

    context = BitmapContext::create(40, 20);
    EXPECT_EQ(U::transformContext(*context, 1, 4, size), (Size{20, 40})) << "crossing swaps";
    const Point corner = applyTransform(Point{0, 0}, context->currentTransform());
    EXPECT_NEAR(corner.x, 0, 1e-9) << "B has no translation";
    EXPECT_NEAR(corner.y, 0, 1e-9);

    context = BitmapContext::create(40, 20);
    testing::internal::CaptureStderr();
    // An unhandled pair is logged, and both the size and the context are left as they were.
    EXPECT_EQ(U::transformContext(*context, 4, 4, size), (Size{40, 20}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not handled"), std::string::npos);
    EXPECT_TRUE(context->currentTransform().isIdentity());
}

TEST_F(ScreenTest, ThumbnailsLoadFromTheDocumentsFolderByUuidOnly) {
    const std::string uuid = makeUuidString();
    EXPECT_EQ(U::uuidToThumbImage(uuid, {100, 100}), nullptr) << "no file, no picture";

    auto png = encodePng(*asymmetricImage());
    ASSERT_TRUE(png);
    // The file name is the prefix thumb_image_ followed by the UUID, with no extension.
    ASSERT_TRUE(files::writeAtomically(files::documentsDirectory() / ("thumb_image_" + uuid), *png));
    auto thumb = U::uuidToThumbImage(uuid, {100, 100});
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 2) << "at the file's own size";
    EXPECT_EQ(thumb->height(), 3);

    // A name that is no UUID never reaches the file system, even where a file would match.
    ASSERT_TRUE(files::writeAtomically(home_.path() / "thumb_image_", *png));
    testing::internal::CaptureStderr();
    EXPECT_EQ(U::uuidToThumbImage("../../thumb_image_", {1, 1}), nullptr);
    EXPECT_EQ(U::uuidToThumbImage("", {1, 1}), nullptr);
    // The log text is dropped, but the call is needed: GoogleTest allows one stderr capture at a
    // time, and another starts below.
    testing::internal::GetCapturedStderr();

    // A damaged thumbnail is reported and answers no picture.
    const std::string damaged = makeUuidString();
    const Data junk{1, 2, 3, 4};
    ASSERT_TRUE(files::writeAtomically(files::documentsDirectory() / ("thumb_image_" + damaged), junk));
    testing::internal::CaptureStderr();
    EXPECT_EQ(U::uuidToThumbImage(damaged, {1, 1}), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("thumbnail"), std::string::npos);
}

TEST_F(ScreenTest, ShowSettingsCallsTheShellsHandler) {
    int calls = 0;
    U::setShowSettingsHandler([&] { ++calls; });
    U::showSettings();
    EXPECT_EQ(calls, 1);
    DeviceProfile old = DeviceProfile::tablet();
    // The system version decides whether the handler runs at all; at 15.3 the call returns without
    // reaching it.
    old.systemVersion = 15.3;
    setCurrentDeviceProfile(old);
    U::showSettings();
    EXPECT_EQ(calls, 1) << "older systems have no settings page";
    // The text becomes the record name unchanged, and it need not have the form of a UUID.
    EXPECT_EQ(U::getCloudKitIDFromUUID("ABC").recordName, "ABC");
}

}  // namespace
}  // namespace qvx
