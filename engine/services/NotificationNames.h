/*
 * Gives each notification one compile-time constant, so that posting and observing code can share
 * a spelling. A slip in a constant's name fails to compile, whereas a slip in a quoted string
 * would quietly name a different notification. The variables are inline, so all source files that
 * include them share one definition. They are character arrays: comparing two with == compares
 * addresses, and comparing their text needs a string type or a string function. The last two
 * constants are values sent along with a notification, not names.
 */
#pragma once
// Every notification name the app posts or observes, each once. Notifications carry an
// object (std::any) and never user info.

namespace qvx::notifications {

// Hints.
inline constexpr char kRequestHintMessage[] = "RequestHintMessage";
inline constexpr char kBroadcastActionHintMessage[] = "BroadcastActionHintMessage";
inline constexpr char kDisplayActionHintMessage[] = "DisplayActionHintMessage";
// Differs from RequestHintMessage by the word Action alone. The two are separate names, so
// registering for one does not cover the other.
inline constexpr char kRequestActionHintMessage[] = "RequestActionHintMessage";
inline constexpr char kCancelAllHintMessages[] = "CancelAllHintMessages";
inline constexpr char kCancelRequestHintMessage[] = "CancelRequestHintMessage";
inline constexpr char kDismissHintMessage[] = "DismissHintMessage";
inline constexpr char kRequestPauseHintMessage[] = "RequestPauseHintMessage";
inline constexpr char kRequestUnPauseHintMessage[] = "RequestUnPauseHintMessage";

// Tools, menus and spinners.
inline constexpr char kDismissColors[] = "DismissColors";
inline constexpr char kRequestDefaultPencil[] = "RequestDefaultPencil";
inline constexpr char kRequestStartSpinner[] = "RequestStartSpinner";
inline constexpr char kRequestStopSpinner[] = "RequestStopSpinner";
// The menu texts begin with a small letter, unlike the other texts in this group. Case is part of
// a name, so the spelling cannot be derived from the constant and has to be kept as it stands.
inline constexpr char kRequestMenu[] = "requestMenu";
inline constexpr char kHideMenu[] = "hideMenu";
inline constexpr char kUnHideMenu[] = "unHideMenu";
inline constexpr char kDismissMenu[] = "dismissMenu";

// Gallery and canvas.
inline constexpr char kDismissGallery[] = "dismissGallery";
inline constexpr char kRequestGalleryFrame[] = "RequestGalleryFrame";
inline constexpr char kDismissGalleryFrame[] = "DismissGalleryFrame";
inline constexpr char kRequestZoomMode[] = "RequestZoomMode";
inline constexpr char kZoomCircleShouldShow[] = "ZoomCircleShouldShow";
inline constexpr char kZoomCircleShouldHide[] = "ZoomCircleShouldHide";
inline constexpr char kZoomCircleShouldBe100[] = "ZoomCircleShouldBe100";
inline constexpr char kFocusDisplayShouldShow[] = "FocusDisplayShouldShow";
inline constexpr char kFocusDisplayShouldHide[] = "FocusDisplayShouldHide";
inline constexpr char kDrawingShouldRebuild[] = "DrawingShouldRebuild";
inline constexpr char kDismissTransformCommit[] = "dismissTransformCommit";
inline constexpr char kShowCommitView[] = "ShowCommitView";
inline constexpr char kRequestThumbRefresh[] = "RequestThumbRefresh";
inline constexpr char kRequestDrawingReference[] = "RequestDrawingReference";
inline constexpr char kCloudKitRecordUpdated[] = "cloudKitRecordUpdated";
inline constexpr char kEnterGalleryMode[] = "enterGalleryMode";
inline constexpr char kEnterDrawingMode[] = "enterDrawingMode";
inline constexpr char kDrawingStrokeStart[] = "DrawingStrokeStart";

// Colours.
inline constexpr char kColorChanged[] = "colorChanged";
inline constexpr char kRainbowColorChanged[] = "rainbowColorChanged";
inline constexpr char kSaturationColorChanged[] = "saturationColorChanged";
inline constexpr char kBrightnessColorChanged[] = "brightnessColorChanged";
// Easily confused with saturationColorChanged two lines up: the same words in another order make a
// different name.
inline constexpr char kColorSaturationChanged[] = "colorSaturationChanged";
inline constexpr char kColorRequested[] = "colorRequested";
inline constexpr char kToolTapped[] = "toolTapped";

// Canvas, overlay, gallery panel and intro.
inline constexpr char kTransformChanged[] = "transformchanged";
inline constexpr char kBeginTransform[] = "BeginTransform";
inline constexpr char kUserRequestSelect[] = "userRequestSelect";
inline constexpr char kGalleryWasDismissed[] = "galleryWasDismissed";
inline constexpr char kRequestFadeMenu[] = "RequestFadeMenu";
inline constexpr char kRequestRestoreMenu[] = "RequestRestoreMenu";
// Begins with the whole text of RequestFadeMenu, so names must be compared in full; a prefix test
// would take this one for the shorter.
inline constexpr char kRequestFadeMenuForColorSelection[] = "RequestFadeMenuForColorSelection";
inline constexpr char kResizeViewShouldHide[] = "ResizeViewShouldHide";
inline constexpr char kGetStarted[] = "GetStarted";
// Written entirely in small letters, as transformchanged is, although the constant's own name
// marks the words with capitals.
inline constexpr char kReadyToConfigure[] = "readytoconfigure";

// Observed by some objects, posted by nothing.
inline constexpr char kToolChanged[] = "toolChanged";
inline constexpr char kMenuHidden[] = "MenuHidden";
inline constexpr char kZoom[] = "zoom";
// Extends the text of BeginTransform, which belongs to the group above and is a separate name.
inline constexpr char kBeginTransformEnd[] = "BeginTransformEnd";
inline constexpr char kDrawingTouchesDone[] = "DrawingTouchesDone";
inline constexpr char kHintButtonShouldShow[] = "HintButtonShouldShow";
inline constexpr char kHintWindowShouldHide[] = "HintWindowShouldHide";
inline constexpr char kShow[] = "SHOW";

// The objects of "ShowCommitView".
inline constexpr char kCommitTransform[] = "TRANSFORM";
// Tells a paste from a transform when ShowCommitView arrives. An observer reads it from the
// notification's object, so it is not something to register for.
inline constexpr char kCommitPaste[] = "PASTE";

}  // namespace qvx::notifications
