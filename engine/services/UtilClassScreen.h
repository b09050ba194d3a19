#pragma once
// What every part needs to know about the device: idiom, the portrait screen size in points
// and pixels, the program clock, the last good device orientation and the conversions between
// rotation angles, device orientations and image orientations; the behaviour switches read
// from the settings; and the loader of a drawing's thumbnail. Screen sizes are always portrait:
// a drawing's bitmaps are portrait whatever the device's position. Answers come from the
// virtual device profile (DeviceProfile.h).
//
// Orientation numbers: device 0 unknown, 1 portrait, 2 portrait upside down, 3 landscape left,
// 4 landscape right, 5 face up, 6 face down. Image 0 up, 1 down, 2 left, 3 right (4-7 mirrored).
// Rotations are angles in radians. Swipe directions: 1 right, 2 left, 4 up, 8 down.

#include "engine/services/Features.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <string>
#include <string_view>

namespace qvx {

class BitmapContext;

// The identifier of a drawing's cloud record: its record name is the drawing's UUID.
struct CloudRecordID {
    std::string recordName;
};

struct UtilClassScreen {
    UtilClassScreen() = delete;

    // Device and screen.
    static bool isIPhone();
    static bool nonRetinaIpad();
    static bool isWideScreen();
    static bool wantRetinaOutput();
    static bool isIPad3() { return false; }
    static bool useApplePencil() { return false; }
    static Size screenSizePotraitInPoints();
    static Size screenSizePotraitInPixels();
    // (0, 0) and the portrait size in pixels.
    static Rect screenBounds();
    // The size of a new drawing's layers: the portrait size in points times the scale.
    static Size getInitialLayerSize();
    static double puckActivationThreshold() { return 350.0; }
    // Seconds since the first call, on a monotonic clock: never decreases within a run.
    static double timestamp();
    // How far down the screen p lies, as a fraction, in the last good orientation.
    static double percentageToBottom(Point p);
    // Opens the app's settings page: calls the handler a shell installed, else logs where the
    // settings file is.
    static void showSettings();
    static void setShowSettingsHandler(std::function<void()> handler);
    static CloudRecordID getCloudKitIDFromUUID(const std::string& uuid);
    // The drawing's thumbnail from the documents folder at the file's own size (`size` plays
    // no part), or null when there is none, it is unreadable, or `uuid` is not a UUID.
    static ImageRef uuidToThumbImage(const std::string& uuid, Size size);

    // Settings switches, read again at every call.
    static bool legacyMenu();
    static bool smartEraser();
    static bool shadeBetweenStrokes();
    static bool pressureActive();
    // Whether the screen senses pressure; once worked out with pressure active, kept for the
    // rest of the run.
    static bool pressureSensitive();
    static bool focusCircleEnabled();
    // An override for the rest of the run; nothing is stored.
    static void setFocusCircleEnabled(bool enabled);

    // Orientation.
    static int getLastGoodOrientation();
    static void setLastGoodOrientation(int orientation);
    static int fix(int orientation);
    static bool orienationIsValid(int orientation);
    static bool rotationIsPortrait(double r);
    static bool rotationIsPortraitUpsideDown(double r);
    static bool rotationIsToTheRight(double r);
    static bool rotationIsToTheLeft(double r);
    static int rotationToDeviceOrientation(double r);
    static int rotationToImageOrientation(double r);
    static int ImageToDeviceOrientation(int imageOrientation);
    static int InterfaceToImageOrientation(int orientation);
    static int DeviceToImageOrientation(int orientation);
    static int upDirection(int deviceOrientation, int drawingUp);
    // The image turned from orientation s to d; the image itself when both fix to the same.
    static ImageRef transformImage(const ImageRef& image, int sourceOrientation,
                                   int destinationOrientation);
    static bool interfaceIsFlipped(int orientation, double r);
    static bool orientationIsSideways(int a, int b);
    static bool orientationIsUpsideDown(int a, int b);
    static AffineTransform orientationToTransform(int orientation);
    static int translateGesture(int gesture, int orientation);
    // Changes the context's current transform to draw an s-oriented picture of `size` as d,
    // and answers the size drawn into.
    static Size transformContext(BitmapContext& context, int sourceOrientation,
                                 int destinationOrientation, Size size);

    // Forgets the run's state (orientation, clock origin, pressure answer, focus override).
    static void resetForTesting();
};

// The image turned clockwise (as seen on screen) by `degrees`. Multiples of 90 move pixels
// exactly; other angles draw into the bounding size. Null when there is no image.
ImageRef imageRotatedByDegrees(const ImageRef& image, double degrees);

}  // namespace qvx
