#pragma once
// Every key the app reads or writes in the user defaults, each once, with the type it is read
// as and the default a read gives when the key is absent. No defaults are registered with the
// store: each read names its own, so a stored NO reads NO and only an absent key gives the
// default. The action counters' keys live with QuorvixActions.

#include <array>
#include <cstdint>
#include <string_view>

namespace qvx {

// A boolean read with a default.
struct BoolSetting {
    std::string_view key;
    bool defaultValue;
};
// A boolean read directly: absent reads NO.
struct PlainBoolSetting {
    std::string_view key;
};
struct IntSetting {
    std::string_view key;
    std::int64_t defaultValue;
};
// Read in single precision and widened to double.
struct FloatSetting {
    std::string_view key;
    double defaultValue;
};
// An archived rect; absent reads the null rect.
struct RectSetting {
    std::string_view key;
};
// A key that is only written, or whose default is worked out at the read.
struct KeyOnly {
    std::string_view key;
};

namespace settings {

// Start-up, one-time flags and screen.
inline constexpr PlainBoolSetting kRunYet321{"run_yet_3.2.1"};
inline constexpr PlainBoolSetting kRunYet323{"run_yet_3.2.3"};
inline constexpr PlainBoolSetting kRunYet14{"run_yet_1.4"};
inline constexpr BoolSetting kPointillismShaderNag{"POINTILLISM_SHADER_NAG", false};
inline constexpr IntSetting kResetHelpHints{"reset_help_hints", 0};
inline constexpr PlainBoolSetting kUpgradeCheck20{"UPGRADE_CHECK_2.0"};
// The load guard. Before it was ever stored (a first launch) it reads YES: no earlier launch
// died while loading, so the library's first drawing is opened.
inline constexpr BoolSetting kQuorvixStartLoad{"QUORVIXSTARTLOAD", true};
inline constexpr BoolSetting kResetStartup{"RESET_STARTUP", false};
inline constexpr BoolSetting kShowStatusBar{"SHOW_STATUS_BAR", true};
inline constexpr BoolSetting kUseICloud{"use_icloud", true};
inline constexpr BoolSetting kThreeFingerTapGesture{"three_finger_tap_gesture", true};
inline constexpr BoolSetting kLegacyToolTray{"LEGACY_TOOL_TRAY", false};
// Default: NOT UtilClass::pressureSensitive(); read through UtilClass::focusCircleEnabled().
inline constexpr KeyOnly kFocusCircleEnabled{"focus_circle_enabled"};
inline constexpr BoolSetting kFocusCircleOverride{"FOCUS_CIRCLE_OVERRIDE", true};
inline constexpr BoolSetting kFocusCircleSetaside{"focus_circle_setaside", true};
inline constexpr BoolSetting kFocusCircleTooltray{"focus_circle_tooltray", true};
inline constexpr BoolSetting kFocusCircleBlurDisc{"focus_circle_blur_disc", false};
inline constexpr BoolSetting kInvertFingerThumb{"INVERT_FINGER_THUMB", false};
inline constexpr FloatSetting kLongPressThreshold{"LONG_PRESS_THRESHOLD", 0.5};
inline constexpr PlainBoolSetting kDoubleTap{"double_tap"};
inline constexpr BoolSetting kSoftActive{"SOFT_ACTIVE", false};
inline constexpr BoolSetting kHardFingerTouchOnly{"HARD_FINGER_TOUCH_ONLY", false};
inline constexpr BoolSetting kSoftFingerTouchOnly{"SOFT_FINGER_TOUCH_ONLY", false};
inline constexpr BoolSetting kEraserFingerTouchOnly{"ERASER_FINGER_TOUCH_ONLY", false};
inline constexpr BoolSetting kShowSurfaceAreaHint{"SHOW_SURFACEAREA_HINT", false};
inline constexpr BoolSetting kShowHints{"SHOW_HINTS", true};
inline constexpr RectSetting kHintFrame{"HINT_FRAME"};
inline constexpr FloatSetting kMinTouchRadius{"MIN_TOUCH_RADIUS", 0.0};
inline constexpr FloatSetting kMaxTouchRadius{"MAX_TOUCH_RADIUS", 0.0};
inline constexpr FloatSetting kWrapMultiplier{"WRAP_MULTIPLIER", 1.0};

// Drawing and tools.
inline constexpr BoolSetting kPointillismShader{"POINTILLISM_SHADER", true};
inline constexpr BoolSetting kPointillismShaderSoft{"POINTILLISM_SHADER_SOFT", true};
inline constexpr BoolSetting kInterstrokeShading{"INTERSTROKE_SHADING", true};
inline constexpr BoolSetting kUseLegacyPencil{"use_legacy_pencil", false};
inline constexpr PlainBoolSetting kStrokeBlurring{"stroke_blurring"};
inline constexpr FloatSetting kActivePencilRadius{"ACTIVE_PENCIL_RADIUS", 15.0};
inline constexpr FloatSetting kActivePencilRotation2{"ACTIVE_PENCIL_ROTATION2", 15.0};
inline constexpr FloatSetting kActiveEraserRadius{"ACTIVE_ERASER_RADIUS", 50.0};
// Written at resign-active and terminate; nothing reads it.
inline constexpr KeyOnly kActiveEraserRotation{"ACTIVE_ERASER_ROTATION"};
inline constexpr BoolSetting kSoftPressureActive{"SOFT_PRESSURE_ACTIVE", true};
inline constexpr FloatSetting kSurfaceAdjustWidth{"SURFACE_ADJUST_WIDTH", 0.0};
inline constexpr FloatSetting kSurfaceAdjustFocus{"SURFACE_ADJUST_FOCUS", 0.0};
inline constexpr FloatSetting kRetraceRotationAdjust{"RETRACE_ROTATION_ADJUST", 55.0};
inline constexpr FloatSetting kRetraceRadiusAdjust{"RETRACE_RADIUS_ADJUST", 0.9};
inline constexpr BoolSetting kFocusCircleClamp{"FOCUS_CIRCLE_CLAMP", false};
inline constexpr BoolSetting kSupportsSoftBlur{"supports_soft_blur", true};
inline constexpr BoolSetting kFatSoftShade{"fat_soft_shade", true};
inline constexpr BoolSetting kFatCrossShade{"fat_cross_shade", false};
inline constexpr BoolSetting kLegacyCrossShade{"LEGACY_CROSS_SHADE", false};
inline constexpr IntSetting kCrossDrawFoo{"CROSS_DRAW_FOO", 90};
inline constexpr FloatSetting kFatFingerThreshold{"FAT_FINGER_THRESHOLD", 0.5};
inline constexpr BoolSetting kVxRadius{"VX_RADIUS", true};
inline constexpr BoolSetting kBlurPencil{"BLUR_PENCIL", true};
inline constexpr PlainBoolSetting kRadiusShade{"radius_shade"};
inline constexpr BoolSetting kSmartEraser{"smart_eraser", true};
inline constexpr FloatSetting kPressureScalingNew{"PRESSURE_SCALING_NEW", 0.5};

// Which virtual device the screen answers for: "tablet" (the default) or "phone". The
// environment variable QUORVIX_DEVICE overrides it.
inline constexpr KeyOnly kDeviceProfile{"QUORVIX_DEVICE"};

// The whole table by type, so that tools (the settings editor) and tests can walk it.
inline constexpr std::array kBoolSettings{
    kPointillismShaderNag, kQuorvixStartLoad, kResetStartup, kShowStatusBar, kUseICloud,
    kThreeFingerTapGesture, kLegacyToolTray, kFocusCircleOverride, kFocusCircleSetaside,
    kFocusCircleTooltray, kFocusCircleBlurDisc, kInvertFingerThumb, kSoftActive,
    kHardFingerTouchOnly, kSoftFingerTouchOnly, kEraserFingerTouchOnly, kShowSurfaceAreaHint,
    kShowHints, kPointillismShader, kPointillismShaderSoft, kInterstrokeShading,
    kUseLegacyPencil, kSoftPressureActive, kFocusCircleClamp, kSupportsSoftBlur, kFatSoftShade,
    kFatCrossShade, kLegacyCrossShade, kVxRadius, kBlurPencil, kSmartEraser};
inline constexpr std::array kPlainBoolSettings{kRunYet321, kRunYet323, kRunYet14,
                                               kUpgradeCheck20, kDoubleTap, kStrokeBlurring,
                                               kRadiusShade};
inline constexpr std::array kIntSettings{kResetHelpHints, kCrossDrawFoo};
inline constexpr std::array kFloatSettings{
    kLongPressThreshold, kMinTouchRadius, kMaxTouchRadius, kWrapMultiplier,
    kActivePencilRadius, kActivePencilRotation2, kActiveEraserRadius, kSurfaceAdjustWidth,
    kSurfaceAdjustFocus, kRetraceRotationAdjust, kRetraceRadiusAdjust, kFatFingerThreshold,
    kPressureScalingNew};
inline constexpr std::array kRectSettings{kHintFrame};
inline constexpr std::array kKeyOnlySettings{kFocusCircleEnabled, kActiveEraserRotation};

}  // namespace settings
}  // namespace qvx
