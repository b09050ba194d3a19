/*
 * Checks the counters kept per action number, and the small hint message object. Each action has a
 * key for its count and a second key for its hint count; counts are loaded from the settings store
 * on first use, raised in memory and saved by persistDictionary. The fixture empties the store and
 * forgets the counters for each counter test. Within a test, forgetForTesting plays the part of a
 * restart, so later reads show what was really saved.
 */
#include "ServicesFixture.h"

#include "engine/services/QuorvixActionHintMessage.h"
#include "engine/services/QuorvixActions.h"

#include <set>
#include <string>

namespace qvx {
namespace {

using test::ServicesTest;
using ActionsTest = ServicesTest;

TEST_F(ActionsTest, EveryActionHasItsOwnKey) {
    std::set<std::string> keys;
    for (int action = 0; action < QuorvixActions::kActionCount; ++action) {
        auto key = QuorvixActions::actionToKey(action);
        ASSERT_TRUE(key) << action;
        // rfind with position 0 matches at the start only, so this is a prefix test.
        EXPECT_TRUE(key->rfind("QuorvixAction_", 0) == 0 || key->rfind("ProgramAction_", 0) == 0) << *key;
        // insert reports false for a key already in the set. Two actions with one key would share
        // a stored count.
        EXPECT_TRUE(keys.insert(*key).second) << "shared key " << *key;
        EXPECT_EQ(QuorvixActions::actionToHintKey(action), *key + ".HINT");
    }
    struct Named { int action; const char* key; };
    // These strings are also the names under which counts are stored, so changing the spelling of
    // one would cut that action off from its saved count.
    const Named named[] = {
        {0, "QuorvixAction_NoAction"},         {1, "ProgramAction_QuorvixStarted"},
        {18, "ProgramAction_LanchColorPicker"}, {21, "QuorvixAction_NormalDrawingSelected"},
        {27, "ProgramAction_QuorvixFocusInPencil"}, {37, "ProgramAction_StrokeHardPencil"},
        {51, "ProgramAction_TapPencilButton"},  {56, "ProgramAction_TransformImage"},
        {63, "QuorvixAction_UndoViaGesture"},   {85, "QuorvixAction_RepondedToMissingFunctionality"},
        {88, "QuorvixAction_AddedUserBlank"},   {93, "QuorvixAction_MenuHidFromFinger"},
    };
    for (const auto& n : named) EXPECT_EQ(QuorvixActions::actionToKey(n.action), n.key);
}

TEST_F(ActionsTest, CountsStartAtZeroAndRise) {
    for (int action = 0; action < QuorvixActions::kActionCount; ++action) {
        EXPECT_EQ(QuorvixActions::getActionCount(action), 0) << action;
        EXPECT_EQ(QuorvixActions::getHintActionCount(action), 0) << action;
    }
    // Incrementing returns the count after the rise, so the first call gives 1.
    EXPECT_EQ(QuorvixActions::incrementAction(37), 1);
    EXPECT_EQ(QuorvixActions::incrementAction(37), 2);
    EXPECT_EQ(QuorvixActions::getActionCount(37), 2);
    EXPECT_EQ(QuorvixActions::incrementHintAction(37), 1);
    EXPECT_EQ(QuorvixActions::getHintActionCount(37), 1);
    EXPECT_EQ(QuorvixActions::getActionCount(37), 2) << "the hint count is a separate counter";
}

TEST_F(ActionsTest, SpareSlotsNeverRaiseAnotherActionsCount) {
    // Opening the gallery counts 91; that must not count as the menu hiding from the finger
    // (93), whose count decides whether that hint still shows.
    QuorvixActions::incrementAction(91);
    QuorvixActions::incrementAction(22);
    // 93 must still be 0 after its neighbour 91 was counted, and its own first increment below
    // must return 1.
    EXPECT_EQ(QuorvixActions::getActionCount(93), 0);
    EXPECT_EQ(QuorvixActions::getActionCount(91), 1);
    EXPECT_EQ(QuorvixActions::incrementAction(93), 1);
    EXPECT_EQ(QuorvixActions::getActionCount(22), 1);
}

TEST_F(ActionsTest, CountsPersistOnlyWhenWrittenBack) {
    // Values have to be in the store before the first read, because that read fills the counters.
    store().setInteger("ProgramAction_StrokeEraser", 5);
    store().setInteger("ProgramAction_StrokeEraser.HINT", 2);
    EXPECT_EQ(QuorvixActions::getActionCount(43), 5) << "loaded from the store on first use";
    EXPECT_EQ(QuorvixActions::getHintActionCount(43), 2);

    QuorvixActions::incrementAction(43);
    QuorvixActions::incrementAction(40);
    QuorvixActions::persistDictionary();
    // The loaded 5 plus one increment gives 6: saving writes the new total, not the rise since
    // loading.
    EXPECT_EQ(store().integerForKey("ProgramAction_StrokeEraser"), 6);
    EXPECT_EQ(store().integerForKey("ProgramAction_StrokeSoftPencil"), 1);

    // Counted after the last write-back, then the process ends without resigning active.
    QuorvixActions::incrementAction(40);
    QuorvixActions::forgetForTesting();
    // Action 40 was counted twice, but the second time came after the write-back. Forgetting the
    // counters drops it, and the stored 1 comes back.
    EXPECT_EQ(QuorvixActions::getActionCount(40), 1);
    EXPECT_EQ(QuorvixActions::getActionCount(43), 6);
}

TEST_F(ActionsTest, ResetZeroesActionCountsAndKeepsHintCounts) {
    QuorvixActions::incrementAction(72);
    QuorvixActions::incrementHintAction(72);
    QuorvixActions::incrementAction(86);
    // Saves a count of 1 for both actions and for the hint, so the reset has stored values to
    // overwrite as well as counts in memory.
    QuorvixActions::persistDictionary();
    QuorvixActions::incrementAction(86);  // in memory only: dropped by the reset

    QuorvixActions::resetActions();
    for (int action = 0; action < QuorvixActions::kActionCount; ++action) {
        EXPECT_EQ(QuorvixActions::getActionCount(action), 0) << action;
    }
    EXPECT_EQ(QuorvixActions::getHintActionCount(72), 1);
    EXPECT_EQ(store().integerForKey("QuorvixAction_LongPressAction"), 0);
    // The reset writes a zero and keeps the key. Reading the integer alone would not tell that
    // from a missing entry.
    EXPECT_TRUE(store().objectIsPresent("QuorvixAction_LongPressAction"));
    // The reset reached the settings file.
    UserDefaults::resetStandardForTesting();
    // Both the store object and the counters are dropped, so the next reads must come from the
    // file.
    QuorvixActions::forgetForTesting();
    EXPECT_EQ(QuorvixActions::getActionCount(72), 0);
    EXPECT_EQ(QuorvixActions::getHintActionCount(72), 1);
}

TEST_F(ActionsTest, NumbersOutsideTheTableCountNothing) {
    // 94 is the first number past the last action, 93; the others check a negative number and one
    // far outside.
    for (int action : {94, -1, 1000}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(QuorvixActions::actionToKey(action), std::nullopt);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Action To Key failed for: " + std::to_string(action)),
                  std::string::npos);
        // The calls below may log as well, so their output is captured and thrown away to keep the
        // test log readable.
        testing::internal::CaptureStderr();
        EXPECT_EQ(QuorvixActions::getActionCount(action), 0);
        EXPECT_EQ(QuorvixActions::incrementAction(action), 0);
        EXPECT_EQ(QuorvixActions::incrementHintAction(action), 0);
        testing::internal::GetCapturedStderr();
    }
    // The dictionary holds one count and one hint count per action. An unchanged size shows that
    // the bad numbers added no entries.
    EXPECT_EQ(QuorvixActions::getDictionary().size(), 2u * QuorvixActions::kActionCount);
}

TEST_F(ActionsTest, LogAllActionsNamesEveryKey) {
    QuorvixActions::incrementAction(2);
    testing::internal::CaptureStderr();
    QuorvixActions::logAllActions();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("QuorvixAction: ProgramAction_ChangeColor: 1"), std::string::npos);
    // Actions that were not counted are logged too, with a 0.
    EXPECT_NE(log.find("QuorvixAction: QuorvixAction_MenuHidFromFinger: 0"), std::string::npos);
}

// A hint built from a text and an action number alone has required state 0.
TEST(HintPayload, StartsForAnyState) {
    QuorvixActionHintMessage hint("Pinch to zoom", 15);
    EXPECT_EQ(hint.message(), "Pinch to zoom");
    EXPECT_EQ(hint.action(), 15);
    EXPECT_EQ(hint.requiredState(), 0);
}

}  // namespace
}  // namespace qvx
