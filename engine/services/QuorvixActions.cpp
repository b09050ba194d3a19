/*
 * Counts how often numbered actions and their hints occur. A number is mapped to a text key, and
 * that key indexes one in-memory map filled from the user defaults on first use. Increments change
 * the map alone; persistDictionary copies it back to the store, while resetActions zeroes the
 * stored action counts and discards the map. The counters' mutex guards the map, and where it is
 * held together with the store's lock, it is taken first.
 */
#include "engine/services/QuorvixActions.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <array>
#include <mutex>

namespace qvx {

namespace {

// Slots 22-26, 52-55 and 89-92 carry no named action. Each counts under a key of its own, so a
// caller using a spare number (the gallery's camera action uses 91) never raises the counter
// of another action and so never hides that action's hint.
constexpr std::array<const char*, QuorvixActions::kActionCount> kActionKeys{
    "QuorvixAction_NoAction",
    "ProgramAction_QuorvixStarted",
    "ProgramAction_ChangeColor",
    "ProgramAction_CloneThumb",
    "ProgramAction_DeleteDrawing",
    "ProgramAction_DialEraser",
    "ProgramAction_DialPencil",
    "ProgramAction_EraserMadeBigger",
    "ProgramAction_EraserMadeSmaller",
    "QuorvixAction_EraserMadeBiggerViaTouchRadius",
    "QuorvixAction_EraserMadeSmallerViaTouchRadius",
    "QuorvixAction_EraserSmartOverrideHintShown",
    "QuorvixAction_EraserScrubbedToHighOpacity",
    "QuorvixAction_FatFingeredToSoftPencil",
    "ProgramAction_TwoFingerDownSwipe",
    "QuorvixAction_EnterZoomMode",
    "ProgramAction_LaunchMenuViaTwoTap",
    "ProgramAction_LaunchMenuViaSwipeUp",
    "ProgramAction_LanchColorPicker",
    "QuorvixAction_DragColorDot",
    "QuorvixAction_UnderDrawingSelected",
    "QuorvixAction_NormalDrawingSelected",
    "QuorvixAction_Spare22",
    "QuorvixAction_Spare23",
    "QuorvixAction_Spare24",
    "QuorvixAction_Spare25",
    "QuorvixAction_Spare26",
    "ProgramAction_QuorvixFocusInPencil",
    "ProgramAction_QuorvixFocusOutPencil",
    "QuorvixAction_PressLighter",
    "QuorvixAction_PressHarder",
    "QuorvixAction_StrokedLight",
    "ProgramAction_IncreaseLineWidth",
    "ProgramAction_DecreaseLineWidth",
    "ProgramAction_Redo",
    "ProgramAction_Paste",
    "ProgramAction_ShowCopyPasteMenu",
    "ProgramAction_StrokeHardPencil",
    "QuorvixAction_StrokeHardPencilFinger",
    "QuorvixAction_StrokeApplePencil",
    "ProgramAction_StrokeSoftPencil",
    "ProgramAction_StrokeLegacyHardPencil",
    "ProgramAction_StrokeSoftPencil2",
    "ProgramAction_StrokeEraser",
    "ProgramAction_StrokeSmudge",
    "ProgramAction_SmudgeMadeBigger",
    "ProgramAction_SmudgeMadeSmaller",
    "QuorvixAction_SmudgeSelected",
    "ProgramAction_SwipePencilButton",
    "ProgramAction_SwipeUndoButton",
    "ProgramAction_TapEraser",
    "ProgramAction_TapPencilButton",
    "QuorvixAction_Spare52",
    "QuorvixAction_Spare53",
    "QuorvixAction_Spare54",
    "QuorvixAction_Spare55",
    "ProgramAction_TransformImage",
    "QuorvixAction_EnterTransformMode",
    "ProgramAction_UndoPencilStroke",
    "ProgramAction_UndoEraserStroke",
    "ProgramAction_UndoTransform",
    "ProgramAction_UndoDelete",
    "QuorvixAction_UndoViaButton",
    "QuorvixAction_UndoViaGesture",
    "ProgramAction_ZoomImage",
    "ProgramAction_RespondedToRatingRequest2A",
    "ProgramAction_RespondedToRatingRequest3A",
    "ProgramAction_RespondedToRatingRequest4A",
    "ProgramAction_QuorvixChangePaperColor",
    "ProgramAction_RespondToApplePencilRequest",
    "ProgramAction_RespondToICloudLoginRequest",
    "ProgramAction_RespondNegativeToICloud",
    "QuorvixAction_LongPressAction",
    "QuorvixAction_CopyPaste",
    "QuorvixAction_CopyPasteHintShown",
    "QuorvixAction_CopyZoomed",
    "QuorvixAction_PasteZoomed",
    "QuorvixAction_PutFocusCircleInStorage",
    "QuorvixAction_RemoveFocusCircleFromStorage",
    "QuorvixAction_NewDrawingSelected",
    "QuorvixAction_SurfaceAreaHintShown",
    "QuorvixAction_PressureHintShownPencil",
    "QuorvixAction_PressureHintShownEraser",
    "QuorvixAction_PressedMaximum",
    "QuorvixAction_PressedMinimum",
    "QuorvixAction_RepondedToMissingFunctionality",
    "QuorvixAction_HardPencilSelected",
    "QuorvixAction_SoftPencilSelected",
    "QuorvixAction_AddedUserBlank",
    "QuorvixAction_Spare89",
    "QuorvixAction_Spare90",
    "QuorvixAction_Spare91",
    "QuorvixAction_Spare92",
    "QuorvixAction_MenuHidFromFinger",
};

constexpr char kHintSuffix[] = "HINT";

// The counters and the mutex that must be held for every access to them.
struct Counters {
    std::recursive_mutex mutex;
    // Empty means not loaded yet, which differs from loaded with zeros: it makes the next use read
    // the store, and it makes persistDictionary write nothing.
    std::optional<std::map<std::string, std::int64_t>> dictionary;
};

Counters& counters() {
    static Counters c;
    return c;
}

// Guards the index into kActionKeys: 0 and 93 pass, -1 and 94 do not. Code that indexes the table
// with a caller's number must test this first.
bool inRange(int action) { return action >= 0 && action < QuorvixActions::kActionCount; }

// Action 34, for example, has the key "ProgramAction_Redo" and so the hint key
// "ProgramAction_Redo.HINT". Both live in the same map and the same store, and the suffix keeps
// them apart. Changing its form would cut off hint counts already stored.
std::string hintKeyFor(const std::string& key) { return key + "." + kHintSuffix; }

// The counters, loaded on first use. Call with counters().mutex held.
std::map<std::string, std::int64_t>& loadedDictionary() {
    auto& c = counters();
    // The returned reference points into the shared map, so it is valid only while the caller
    // keeps holding the mutex; resetActions and forgetForTesting destroy the map.
    if (c.dictionary) return *c.dictionary;
    std::map<std::string, std::int64_t> dictionary;
    auto& store = UserDefaults::standard();
    store.synchronize();
    // Every action gets two entries, its own and its hint's, so 94 actions give a map of 188 keys.
    for (int action = 0; action < QuorvixActions::kActionCount; ++action) {
        const std::string key = kActionKeys[static_cast<std::size_t>(action)];
        const std::string hintKey = hintKeyFor(key);
        // The store's lock is held for one pair of reads at a time, so other users of the store
        // can get in between actions.
        std::lock_guard<std::recursive_mutex> lock(store.lock());
        dictionary[key] = store.integerForKey(key);
        dictionary[hintKey] = store.integerForKey(hintKey);
    }
    // The map is published only once it is complete. If a read threw halfway, the optional would
    // still be empty and the next use would load again from the start.
    c.dictionary = std::move(dictionary);
    return *c.dictionary;
}

// Shared by the action and hint counters, which differ only in the key. A missing key means the
// number was out of range, so the answer is 0 and the map is not even loaded.
std::int64_t increment(const std::optional<std::string>& key) {
    if (!key) return 0;
    std::lock_guard<std::recursive_mutex> lock(counters().mutex);
    // Answers the value after adding: a stored count of 4 gives 5, and a first use gives 1. The
    // new count stays in memory until persistDictionary runs.
    return ++loadedDictionary()[*key];
}

// Looks the key up with find rather than the index operator, so reading a count never adds an
// entry that would later be written to the store.
std::int64_t countOf(const std::optional<std::string>& key) {
    if (!key) return 0;
    std::lock_guard<std::recursive_mutex> lock(counters().mutex);
    auto& dictionary = loadedDictionary();
    auto found = dictionary.find(*key);
    return found == dictionary.end() ? 0 : found->second;
}

}  // namespace

std::optional<std::string> QuorvixActions::actionToKey(int action) {
    if (!inRange(action)) {
        logLine("Action To Key failed for: %d", action);
        // The empty result passes through increment and countOf, which turn it into 0, so their
        // callers need no range check of their own.
        return std::nullopt;
    }
    return std::string(kActionKeys[static_cast<std::size_t>(action)]);
}

std::optional<std::string> QuorvixActions::actionToHintKey(int action) {
    // Going through actionToKey gives hint keys the same range check and the same log line.
    auto key = actionToKey(action);
    if (!key) return std::nullopt;
    return hintKeyFor(*key);
}

std::map<std::string, std::int64_t> QuorvixActions::getDictionary() {
    std::lock_guard<std::recursive_mutex> lock(counters().mutex);
    // The copy is made while the lock is still held, so it is one consistent snapshot. Changing it
    // does not affect the counters.
    return loadedDictionary();
}

std::int64_t QuorvixActions::incrementAction(int action) { return increment(actionToKey(action)); }

std::int64_t QuorvixActions::incrementHintAction(int action) {
    return increment(actionToHintKey(action));
}

std::int64_t QuorvixActions::getActionCount(int action) { return countOf(actionToKey(action)); }

std::int64_t QuorvixActions::getHintActionCount(int action) {
    return countOf(actionToHintKey(action));
}

void QuorvixActions::persistDictionary() {
    std::lock_guard<std::recursive_mutex> lock(counters().mutex);
    auto& c = counters();
    // This also protects a reset: persisting right after resetActions, before any counter is used,
    // leaves the stored values as they are.
    if (!c.dictionary) return;  // nothing loaded, nothing counted
    auto& store = UserDefaults::standard();
    // Taken after the counters' mutex, the same order as when loading. Taking the two the other
    // way round elsewhere could deadlock.
    std::lock_guard<std::recursive_mutex> storeLock(store.lock());
    // Whole counts are written, not differences, so persisting twice without a new action in
    // between stores the same numbers.
    for (const auto& [key, count] : *c.dictionary) store.setInteger(key, count);
}

void QuorvixActions::resetActions() {
    auto& store = UserDefaults::standard();
    store.synchronize();
    {
        // The inner block releases the store's lock before the counters' mutex is taken below.
        // Holding both here would reverse the order used by loading and persisting.
        std::lock_guard<std::recursive_mutex> lock(store.lock());
        store.synchronize();
        for (const char* key : kActionKeys) store.setInteger(key, 0);
        store.synchronize();
    }
    std::lock_guard<std::recursive_mutex> lock(counters().mutex);
    // Without this, the old counts would stay in use and the next persistDictionary would write
    // them over the zeros. After it, action counts restart from 0 and hint counts from their
    // stored values.
    counters().dictionary.reset();
}

void QuorvixActions::logAllActions() {
    for (int action = 0; action < kActionCount; ++action) {
        const char* key = kActionKeys[static_cast<std::size_t>(action)];
        // The cast matches the %ld format, since std::int64_t is not long on every platform. Each
        // count is read under its own lock, so the lines together are not a single snapshot.
        logLine("QuorvixAction: %s: %ld", key, static_cast<long>(getActionCount(action)));
    }
}

// Leaves the store untouched, so counts not yet persisted are lost and the next use reads back the
// last stored ones.
void QuorvixActions::forgetForTesting() {
    std::lock_guard<std::recursive_mutex> lock(counters().mutex);
    counters().dictionary.reset();
}

}  // namespace qvx
