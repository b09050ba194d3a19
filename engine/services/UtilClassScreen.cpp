/*
 * Answers questions about the device's screen, orientation and drawing settings, and turns images
 * and drawing contexts from one orientation to another. Values remembered for the run sit in one
 * state object behind a mutex that is not recursive, so methods let go of it before calling others
 * that lock it. Screen sizes are derived from the current device profile on each call. The
 * orientation helpers are mostly plain mappings between numbers and angles; transformImage
 * normalises its orientations with fix, looks up an angle and hands the work to
 * imageRotatedByDegrees.
 */
#include "engine/services/UtilClassScreen.h"

#include "engine/services/DeviceProfile.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClassSettings.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Png.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace qvx {

namespace {

constexpr double kPi = std::numbers::pi;
// In radians, about 5.7 degrees either way. The quarter-turn angles are pi / 2 apart, so the
// accepted bands cannot overlap.
constexpr double kRotationTolerance = 0.1;
constexpr char kThumbPrefix[] = "thumb_image_";

// The run's screen state. The Parts call these from the main thread only; a mutex keeps the
// odd background reader safe at no real cost.
struct ScreenState {
    std::mutex mutex;
    // 0 means nothing useful is stored, and getLastGoodOrientation then asks the device.
    int lastGoodOrientation = 0;
    // Set by the first timestamp call, which becomes time zero.
    std::optional<std::chrono::steady_clock::time_point> clockOrigin;
    // Stays empty until pressureSensitive has run with pressure switched on.
    std::optional<bool> pressureAnswer;
    // When set, wins over the stored setting.
    std::optional<bool> focusCircleOverride;
    std::function<void()> showSettingsHandler;
};

ScreenState& state() {
    // Built on first use; the language makes this initialisation thread-safe.
    static ScreenState s;
    return s;
}

const char* orientationName(int o) {
    switch (o) {
        case 0: return "UIDeviceOrientationUnknown";
        case 1: return "UIDeviceOrientationPortrait";
        case 2: return "UIDeviceOrientationPortraitUpsideDown";
        case 3: return "UIDeviceOrientationLandscapeLeft";
        case 4: return "UIDeviceOrientationLandscapeRight";
        case 5: return "UIDeviceOrientationFaceUp";
        case 6: return "UIDeviceOrientationFaceDown";
        default: return "...";
    }
}

bool isPortraitPair(int o) { return o == 1 || o == 2; }
bool isLandscapePair(int o) { return o == 3 || o == 4; }

// Turns by a multiple of 90 degrees clockwise by moving pixels: exact and cheap.
ImageRef rotateQuarterTurns(const Image& image, int quarterTurns) {
    const int w = image.width();
    const int h = image.height();
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // modulus: -1 becomes 3, a single turn anticlockwise.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == 0) return Image::make(w, h, image.copyPixels(), image.scale());
    const bool swaps = turns % 2 == 1;
    const int outW = swaps ? h : w;
    const int outH = swaps ? w : h;
    std::vector<PixelWord> out(static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH));
    for (int y = 0; y < outH; ++y) {
        for (int x = 0; x < outW; ++x) {
            // Works backwards from each output pixel to its source, so the output has no holes.
            // For one turn, output (0, 0) reads source (0, h - 1): the bottom-left pixel moves to
            // the top-left, which is clockwise.
            int sx = x, sy = y;
            if (turns == 1) { sx = y; sy = h - 1 - x; }
            else if (turns == 2) { sx = w - 1 - x; sy = h - 1 - y; }
            else { sx = w - 1 - y; sy = x; }
            out[static_cast<std::size_t>(y) * outW + x] = image.pixel(sx, sy);
        }
    }
    return Image::make(outW, outH, std::move(out), image.scale());
}

}  // namespace

ImageRef imageRotatedByDegrees(const ImageRef& image, double degrees) {
    if (!image) return nullptr;
    const double quarters = degrees / 90.0;
    // Multiples of 90 skip resampling. The small tolerance absorbs rounding in the division, and
    // whole extra turns are folded away later: 450 degrees is 5 quarters, which acts as 1.
    if (std::abs(quarters - std::round(quarters)) < 1e-9) {
        return rotateQuarterTurns(*image, static_cast<int>(std::lround(quarters)));
    }
    // Any other angle: draw into the rotated picture's bounding size.
    const double radians = degrees * kPi / 180.0;
    const double w = image->width();
    const double h = image->height();
    // Bounding box of the turned picture: a 100 by 100 image at 45 degrees needs 141.42 each way,
    // and rounding up to 142 keeps the corners inside.
    const double outW = std::abs(w * std::cos(radians)) + std::abs(h * std::sin(radians));
    const double outH = std::abs(w * std::sin(radians)) + std::abs(h * std::cos(radians));
    auto context = BitmapContext::create(std::ceil(outW), std::ceil(outH));
    if (!context) return nullptr;
    // Top-left drawing space, so a positive angle turns clockwise as seen on screen; the image
    // is drawn flipped back so it appears upright before the turn.
    context->flip();
    // With the origin in the middle, the turn and the rect centred on zero below both act about
    // the picture's centre. Translating after the rotation would move along the turned axes
    // instead.
    context->translate(context->width() / 2.0, context->height() / 2.0);
    context->rotate(radians);
    context->scale(1, -1);
    context->drawImage(makeRect(-w / 2, -h / 2, w, h), *image);
    auto turned = context->makeImage();
    // Carries over the source's scale, as the bitmap was sized in pixels.
    return turned ? turned->withScale(image->scale()) : nullptr;
}

bool UtilClassScreen::isIPhone() { return currentDeviceProfile().idiom == DeviceIdiom::Phone; }

bool UtilClassScreen::nonRetinaIpad() {
    const auto profile = currentDeviceProfile();
    return profile.idiom == DeviceIdiom::Pad && profile.scale == 1.0;
}

bool UtilClassScreen::isWideScreen() {
    return currentDeviceProfile().boundsInPoints().height == 568.0 && isIPhone();
}

bool UtilClassScreen::wantRetinaOutput() { return currentDeviceProfile().scale != 1.0; }

Size UtilClassScreen::screenSizePotraitInPoints() {
    const Size bounds = currentDeviceProfile().boundsInPoints();
    // The shorter side is taken as the width, so bounds of 1024 by 768 come back as 768 by 1024
    // however the device is held.
    if (bounds.width <= bounds.height) return bounds;
    return {bounds.height, bounds.width};
}

Size UtilClassScreen::screenSizePotraitInPixels() {
    const double scale = currentDeviceProfile().scale;
    const Size points = screenSizePotraitInPoints();
    // For example 375 by 667 points at scale 2 gives 750 by 1334 pixels.
    return {points.width * scale, points.height * scale};
}

Rect UtilClassScreen::screenBounds() {
    const Size pixels = screenSizePotraitInPixels();
    return makeRect(0, 0, pixels.width, pixels.height);
}

Size UtilClassScreen::getInitialLayerSize() { return screenSizePotraitInPixels(); }

double UtilClassScreen::timestamp() {
    auto& s = state();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.clockOrigin) s.clockOrigin = now;
    // The time is read before the lock is taken, so when two threads race on the first call one
    // may hold a time slightly before the origin; abs keeps its answer from being negative. The
    // call that sets the origin returns 0.
    return std::abs(std::chrono::duration<double>(now - *s.clockOrigin).count());
}

// Returns a fraction of the height as currently held, not a number out of 100. In landscape the
// portrait width is the vertical extent, so y = 200 on a screen 400 wide in portrait gives 0.5. An
// unknown orientation is treated as portrait, while face up and face down give 0.
double UtilClassScreen::percentageToBottom(Point p) {
    int o = getLastGoodOrientation();
    if (o == 0) o = 1;
    const Size portrait = screenSizePotraitInPoints();
    debugLog("Orient: %s Point: {%g, %g}", orientationName(o), p.x, p.y);
    if (isPortraitPair(o)) return p.y / portrait.height;
    if (isLandscapePair(o)) return p.y / portrait.width;
    return 0;
}

void UtilClassScreen::showSettings() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // The handler is copied under the lock and called after it is released, so it may itself
        // call methods that take the lock, such as setShowSettingsHandler.
        handler = state().showSettingsHandler;
    }
    // On older systems nothing happens, even with a handler installed.
    if (currentDeviceProfile().systemVersion < 15.4) return;
    if (handler) {
        handler();
        return;
    }
    logLine("settings live in %s", (files::preferencesDirectory() / "defaults.plist").c_str());
}

void UtilClassScreen::setShowSettingsHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().showSettingsHandler = std::move(handler);
}

CloudRecordID UtilClassScreen::getCloudKitIDFromUUID(const std::string& uuid) {
    return CloudRecordID{uuid};
}

// The size argument is not used; the picture comes back as read from the file. A null answer
// covers a malformed id, an absent file and a failed read alike, and the log tells them apart.
ImageRef UtilClassScreen::uuidToThumbImage(const std::string& uuid, Size) {
    // The UUID comes from the library file: only a well-formed one may name a file.
    if (!isUuidString(uuid)) {
        logLine("uuidToThumbImage was passed \"%s\", which is not a drawing id", uuid.c_str());
        return nullptr;
    }
    const auto path = files::documentsDirectory() / (std::string(kThumbPrefix) + uuid);
    if (!files::exists(path)) {
        // No stand-in picture: the gallery shows its empty tile for a drawing without one.
        debugLog("no thumbnail for %s", uuid.c_str());
        return nullptr;
    }
    std::string error;
    auto image = readPngFile(path, &error);
    if (!image) logLine("could not read the thumbnail %s: %s", path.c_str(), error.c_str());
    return image;
}

bool UtilClassScreen::legacyMenu() {
    return UtilClassSettings::getDefaultBool(settings::kLegacyToolTray);
}

bool UtilClassScreen::smartEraser() {
    return UtilClassSettings::getDefaultBool(settings::kSmartEraser);
}

bool UtilClassScreen::shadeBetweenStrokes() {
    return UtilClassSettings::getDefaultBool(settings::kInterstrokeShading);
}

bool UtilClassScreen::pressureActive() {
    return UtilClassSettings::getDefaultFloat(settings::kPressureScalingNew) > 0;
}

// Combines the user's pressure setting with the hardware's ability. Only an answer reached with
// the setting on is remembered, so a false caused by the setting being off is worked out again
// next time. Once remembered, the answer no longer follows the setting until resetForTesting.
bool UtilClassScreen::pressureSensitive() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().pressureAnswer) return *state().pressureAnswer;
    }
    if (!pressureActive()) return false;
    const bool answer = currentDeviceProfile().forceTouchAvailable;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().pressureAnswer = answer;
    return answer;
}

// Looks first at the override, then at the stored setting, whose default is on when
// pressureSensitive is false. The lock is released before that call because pressureSensitive
// takes the same mutex.
bool UtilClassScreen::focusCircleEnabled() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().focusCircleOverride) return *state().focusCircleOverride;
    }
    return UtilClassSettings::getDefaultBool(settings::kFocusCircleEnabled.key,
                                             !pressureSensitive());
}

void UtilClassScreen::setFocusCircleEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().focusCircleOverride = enabled;
}

// A stored non-zero orientation is returned without asking the device again; only
// setLastGoodOrientation or resetForTesting changes it after that. A reading of 0 is not treated
// as an answer, so the next call asks again.
int UtilClassScreen::getLastGoodOrientation() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().lastGoodOrientation != 0) return state().lastGoodOrientation;
    }
    const int current = currentDeviceProfile().deviceOrientation;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().lastGoodOrientation = current;
    return current;
}

void UtilClassScreen::setLastGoodOrientation(int orientation) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().lastGoodOrientation = orientation;
}

int UtilClassScreen::fix(int orientation) {
    // Unknown, face up and face down say nothing about which edge is up, so they count as
    // portrait; other numbers pass through.
    return (orientation == 0 || orientation == 5 || orientation == 6) ? 1 : orientation;
}

bool UtilClassScreen::orienationIsValid(int orientation) {
    return (orientation >= 1 && orientation <= 4) || orientation > 6;
}

bool UtilClassScreen::rotationIsPortrait(double r) { return std::abs(r) < kRotationTolerance; }

bool UtilClassScreen::rotationIsPortraitUpsideDown(double r) {
    // Half a turn may be given as pi or -pi, so the sign is dropped before comparing.
    return std::abs(std::abs(r) - kPi) < kRotationTolerance;
}

bool UtilClassScreen::rotationIsToTheRight(double r) {
    return std::abs(r + kPi / 2) < kRotationTolerance;
}

bool UtilClassScreen::rotationIsToTheLeft(double r) {
    return std::abs(r - kPi / 2) < kRotationTolerance;
}

// An angle of pi / 2 gives 4 and -pi / 2 gives 3, the reverse of orientationToTransform. An angle
// outside the tolerance bands, such as 0.8, falls back to portrait.
int UtilClassScreen::rotationToDeviceOrientation(double r) {
    if (rotationIsPortrait(r)) return 1;
    if (rotationIsToTheLeft(r)) return 4;
    if (rotationIsToTheRight(r)) return 3;
    if (rotationIsPortraitUpsideDown(r)) return 2;
    return 1;
}

// Uses the image numbering, where upright is 0: pi / 2 gives 2 and -pi / 2 gives 3.
int UtilClassScreen::rotationToImageOrientation(double r) {
    if (rotationIsPortrait(r)) return 0;
    if (rotationIsPortraitUpsideDown(r)) return 1;
    if (rotationIsToTheLeft(r)) return 2;
    if (rotationIsToTheRight(r)) return 3;
    return 0;
}

// Undoes DeviceToImageOrientation for device orientations 1 to 4; other image values give
// portrait.
int UtilClassScreen::ImageToDeviceOrientation(int imageOrientation) {
    switch (imageOrientation) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        default: return 1;
    }
}

// Differs from DeviceToImageOrientation in that 3 and 4 map the other way round, so the two cannot
// be swapped for each other.
int UtilClassScreen::InterfaceToImageOrientation(int orientation) {
    switch (orientation) {
        case 2: return 1;
        case 3: return 3;
        case 4: return 2;
        default: return 0;
    }
}

int UtilClassScreen::DeviceToImageOrientation(int orientation) {
    switch (orientation) {
        case 2: return 1;
        case 3: return 2;
        case 4: return 3;
        default: return 0;
    }
}

int UtilClassScreen::upDirection(int a, int d) {
    // Rows by device orientation, columns d = 1, 2, 3 and any other d.
    static constexpr int kTable[4][4] = {
        {2, 4, 3, 1},  // 0, 1, 5, 6
        {1, 3, 4, 2},  // 2
        {3, 2, 1, 4},  // 3
        {4, 1, 2, 3},  // 4
    };
    int row;
    switch (a) {
        case 0: case 1: case 5: case 6: row = 0; break;
        case 2: row = 1; break;
        case 3: row = 2; break;
        case 4: row = 3; break;
        default: return 1;
    }
    // Any d outside 1 to 3 shares the last column. For example a = 3 and d = 2 reads row 2, column
    // 1, which is 2. Each row holds 1 to 4 once, so different columns never give the same
    // direction.
    const int column = (d >= 1 && d <= 3) ? d - 1 : 3;
    return kTable[row][column];
}

ImageRef UtilClassScreen::transformImage(const ImageRef& image, int sourceOrientation,
                                         int destinationOrientation) {
    const int s = fix(sourceOrientation);
    const int d = fix(destinationOrientation);
    // Returns the same image object rather than a copy when no turn is needed.
    if (s == d) return image;
    // Degrees by s (rows 1-4) and d (columns 1-4).
    static constexpr int kDegrees[4][4] = {
        {0, 180, -90, 90},
        {180, 0, 90, -90},
        {90, -90, 0, 180},
        {-90, 90, 180, 0},
    };
    int degrees = 0;
    // The bounds check keeps orientations above 6, which fix lets through, from indexing outside
    // the table; they turn by 0. Every entry is a multiple of 90, so the exact pixel path is
    // taken: s = 1 and d = 3 give -90, which is three clockwise quarter turns.
    if (s >= 1 && s <= 4 && d >= 1 && d <= 4) degrees = kDegrees[s - 1][d - 1];
    return imageRotatedByDegrees(image, degrees);
}

// Only the two upright angles can count as flipped; a sideways rotation gives false for any
// orientation. Angle 0 with orientation 2 gives true.
bool UtilClassScreen::interfaceIsFlipped(int orientation, double r) {
    return (rotationIsPortrait(r) && orientation != 1) ||
           (rotationIsPortraitUpsideDown(r) && orientation != 2);
}

bool UtilClassScreen::orientationIsSideways(int a, int b) {
    // Flat and unknown orientations belong to neither pair, so they give false here, unlike in
    // orientationIsUpsideDown, which first turns them into portrait.
    return (isLandscapePair(a) && isPortraitPair(b)) || (isPortraitPair(a) && isLandscapePair(b));
}

bool UtilClassScreen::orientationIsUpsideDown(int a, int b) {
    const int fa = fix(a);
    const int fb = fix(b);
    // Once equal values are out, two members of the same pair must be half a turn apart. Face up
    // against 2 becomes 1 against 2 and gives true.
    if (fa == fb) return false;
    return (isPortraitPair(fa) && isPortraitPair(fb)) ||
           (isLandscapePair(fa) && isLandscapePair(fb));
}

AffineTransform UtilClassScreen::orientationToTransform(int orientation) {
    switch (orientation) {
        case 2: return AffineTransform::makeRotation(kPi);
        case 3: return AffineTransform::makeRotation(-kPi / 2);
        case 4: return AffineTransform::makeRotation(kPi / 2);
        case 0: logLine("unknown"); return AffineTransform::identity();
        default: return AffineTransform::identity();
    }
}

int UtilClassScreen::translateGesture(int g, int o) {
    // Upright, flat and unknown orientations leave the gesture as it is; the check also keeps o -
    // 2 within the three columns.
    if (o < 2 || o > 4) return g;
    // Rows g = 1, 2, 4, 8; columns o = 2, 3, 4.
    static constexpr int kTable[4][3] = {{2, 4, 8}, {1, 8, 4}, {8, 2, 1}, {4, 1, 2}};
    int row;
    switch (g) {
        case 1: row = 0; break;
        case 2: row = 1; break;
        case 4: row = 2; break;
        case 8: row = 3; break;
        // Only a single direction is translated; a combined value such as 3 comes back unchanged.
        default: return g;
    }
    // Column 2 undoes column 1: gesture 1 becomes 4 for o = 3, and 4 becomes 1 again for o = 4.
    return kTable[row][o - 2];
}

// Changes the context's transform in place and returns the size to draw at, with the sides swapped
// when one orientation is portrait and the other landscape. The caller needs both. Orientations
// are used raw, without fix, so a flat or unknown s adds no transform.
Size UtilClassScreen::transformContext(BitmapContext& context, int s, int d, Size size) {
    const double w = size.width;
    const double h = size.height;
    const bool crosses = (isPortraitPair(s) && isLandscapePair(d)) ||
                         (isLandscapePair(s) && isPortraitPair(d));
    const Size drawn = crosses ? Size{h, w} : Size{w, h};

    // The distinct transforms: F flips vertically, M mirrors horizontally, A and B turn a quarter
    // either way with a flip, and None leaves the context alone.
    enum class Kind { None, F, M, A, B };
    Kind kind = Kind::None;
    const bool dFlat = d == 0 || d == 5 || d == 6;
    if (d >= 0 && d <= 6) {
        switch (s) {
            case 1: kind = (dFlat || d == 1) ? Kind::F : d == 2 ? Kind::M : d == 3 ? Kind::A : Kind::B; break;
            case 2: kind = (dFlat || d == 1 || d == 2) ? Kind::M : d == 3 ? Kind::B : Kind::A; break;
            case 3: kind = dFlat ? Kind::None : d == 1 ? Kind::B : d == 2 ? Kind::A : d == 3 ? Kind::None : Kind::M; break;
            case 4:
                kind = (dFlat || d == 1) ? Kind::A : d == 2 ? Kind::B : d == 3 ? Kind::M : Kind::None;
                if (d == 4) logLine("Not handled");
                break;
            default: break;
        }
    }
    // Ratio between the given and the drawn sides: 768 by 1024 drawn as 1024 by 768 gives 0.75 and
    // 1.33, and uncrossed sizes give 1. An empty side yields 0 instead of dividing by zero.
    const double sx = drawn.width != 0 ? w / drawn.width : 0;
    const double sy = drawn.height != 0 ? h / drawn.height : 0;
    // Each call acts in the space left by the one before it, so the order within a case cannot be
    // changed freely.
    switch (kind) {
        case Kind::F: context.translate(0, drawn.height); context.scale(1, -1); break;
        case Kind::M: context.translate(w, 0); context.scale(-1, 1); break;
        case Kind::A: context.rotate(-kPi / 2); context.translate(-w, h); context.scale(sx, -sy); break;
        case Kind::B: context.rotate(kPi / 2); context.scale(sx, -sy); break;
        case Kind::None: break;
    }
    return drawn;
}

void UtilClassScreen::resetForTesting() {
    // Clears every remembered value under one lock, so the next test sees the state of a fresh
    // run.
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lastGoodOrientation = 0;
    s.clockOrigin.reset();
    s.pressureAnswer.reset();
    s.focusCircleOverride.reset();
    s.showSettingsHandler = nullptr;
}

}  // namespace qvx
