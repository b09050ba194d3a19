/*
 * Checks the typed settings layer over the user defaults store. Values are written either through
 * UtilClassSettings or straight into the store, then read back through the typed getters, which
 * fall back to the key table's default when a value is absent or can't be read. Rects have a path
 * of their own through an archived value. The last test follows a change from the write, over the
 * main run loop, to an observer that reads and writes settings itself.
 */
#include "ServicesFixture.h"

#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClassSettings.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace qvx {
namespace {

using test::ServicesTest;
using SettingsTest = ServicesTest;

TEST_F(SettingsTest, EveryKeyOfTheTableIsDefinedOnce) {
    std::set<std::string_view> keys;
    std::size_t total = 0;
    auto add = [&](std::string_view key) {
        ++total;
        // insert reports false for a key already in the set, so a key that two tables share is
        // caught as well as a repeat within one.
        EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
    };
    for (const auto& s : settings::kBoolSettings) add(s.key);
    for (const auto& s : settings::kPlainBoolSettings) add(s.key);
    for (const auto& s : settings::kIntSettings) add(s.key);
    for (const auto& s : settings::kFloatSettings) add(s.key);
    for (const auto& s : settings::kRectSettings) add(s.key);
    for (const auto& s : settings::kKeyOnlySettings) add(s.key);
    // The total is fixed by hand, so adding or removing a setting in any of the tables means
    // changing this number too.
    EXPECT_EQ(total, 56u);
}

TEST_F(SettingsTest, EverySettingReadsItsDefaultWhileAbsent) {
    for (const auto& s : settings::kBoolSettings) {
        EXPECT_EQ(UtilClassSettings::getDefaultBool(s), s.defaultValue) << s.key;
    }
    for (const auto& s : settings::kPlainBoolSettings) {
        // These entries are expected to read NO while absent, with no default of their own to
        // compare with.
        EXPECT_FALSE(UtilClassSettings::getDefaultBool(s)) << s.key;
    }
    for (const auto& s : settings::kIntSettings) {
        EXPECT_EQ(UtilClassSettings::getDefaultInt(s), s.defaultValue) << s.key;
    }
    for (const auto& s : settings::kFloatSettings) {
        // Compared exactly: an absent float must come back as the table's default, with no
        // rounding added on the way.
        EXPECT_EQ(UtilClassSettings::getDefaultFloat(s), s.defaultValue) << s.key;
    }
    EXPECT_TRUE(UtilClassSettings::getRectForKey(settings::kHintFrame).isNull());

    // A few defaults by value, as the table gives them.
    EXPECT_TRUE(UtilClassSettings::getDefaultBool(settings::kShowHints));
    EXPECT_FALSE(UtilClassSettings::getDefaultBool(settings::kLegacyToolTray));
    EXPECT_EQ(UtilClassSettings::getDefaultInt(settings::kCrossDrawFoo), 90);
    EXPECT_FLOAT_EQ(UtilClassSettings::getDefaultFloat(settings::kActiveEraserRadius), 50.0);
    EXPECT_FLOAT_EQ(UtilClassSettings::getDefaultFloat(settings::kRetraceRadiusAdjust), 0.9);
}

TEST_F(SettingsTest, AStoredValueWinsOverTheDefault) {
    // Stored NO with default YES reads NO: only absence gives the default.
    for (const auto& s : settings::kBoolSettings) store().setBool(s.key, !s.defaultValue);
    // Each stored value differs from what an absent key would give: flipped, YES instead of NO, 7
    // more or 2.5 more. A getter that ignored the store would fail for every key.
    for (const auto& s : settings::kPlainBoolSettings) store().setBool(s.key, true);
    for (const auto& s : settings::kIntSettings) store().setInteger(s.key, s.defaultValue + 7);
    for (const auto& s : settings::kFloatSettings) store().setDouble(s.key, s.defaultValue + 2.5);

    for (const auto& s : settings::kBoolSettings) {
        EXPECT_EQ(UtilClassSettings::getDefaultBool(s), !s.defaultValue) << s.key;
    }
    for (const auto& s : settings::kPlainBoolSettings) {
        EXPECT_TRUE(UtilClassSettings::getDefaultBool(s)) << s.key;
    }
    for (const auto& s : settings::kIntSettings) {
        EXPECT_EQ(UtilClassSettings::getDefaultInt(s), s.defaultValue + 7) << s.key;
    }
    for (const auto& s : settings::kFloatSettings) {
        // Stored floats are narrowed to single precision on reading, so this comparison allows for
        // rounding, unlike the one for defaults.
        EXPECT_FLOAT_EQ(UtilClassSettings::getDefaultFloat(s), s.defaultValue + 2.5) << s.key;
    }
}

TEST_F(SettingsTest, FloatsComeBackInSinglePrecision) {
    // The setter returns the value it was given, unrounded. Only the getter narrows: the float
    // nearest to 0.1 is 0.10000000149011612.
    EXPECT_EQ(UtilClassSettings::setDefaultFloat("LONG_PRESS_THRESHOLD", 0.1), 0.1);
    EXPECT_EQ(store().doubleForKey("LONG_PRESS_THRESHOLD"), 0.1) << "stored as a double";
    EXPECT_EQ(UtilClassSettings::getDefaultFloat("LONG_PRESS_THRESHOLD", 0.5), 0.10000000149011612);
}

TEST_F(SettingsTest, TheStoreIsLooselyTyped) {
    // The Settings app may store "reset_help_hints" as the integer 2; the app later writes NO.
    store().setInteger("reset_help_hints", 2);
    EXPECT_EQ(UtilClassSettings::getDefaultInt(settings::kResetHelpHints), 2);
    // The same stored 2 reads as the number 2 and as YES. After NO is written it reads as 0, and
    // the key stays present, so the default is not used.
    EXPECT_TRUE(UtilClassSettings::getDefaultBool("reset_help_hints", false));
    EXPECT_FALSE(UtilClassSettings::setBool("reset_help_hints", false));
    EXPECT_EQ(UtilClassSettings::getDefaultInt(settings::kResetHelpHints), 0);
    EXPECT_TRUE(store().objectIsPresent("reset_help_hints"));
}

TEST_F(SettingsTest, UnreadableValuesAreRefusedWithTheDefault) {
    // Each key gets a value its getter can't use: a word that is no boolean, raw bytes for an
    // integer, a NaN, and a number far above the float maximum of about 3.4e38.
    store().setString("SHOW_HINTS", "definitely");
    store().setData("CROSS_DRAW_FOO", Data{1, 2, 3});
    store().setDouble("FAT_FINGER_THRESHOLD", std::numeric_limits<double>::quiet_NaN());
    store().setDouble("LONG_PRESS_THRESHOLD", 1e300);  // overflows single precision
    testing::internal::CaptureStderr();
    EXPECT_TRUE(UtilClassSettings::getDefaultBool(settings::kShowHints));
    // The second read is there for the log: the refusal must be reported on the first read only,
    // which the find and rfind comparison below checks.
    EXPECT_TRUE(UtilClassSettings::getDefaultBool(settings::kShowHints));
    EXPECT_EQ(UtilClassSettings::getDefaultInt(settings::kCrossDrawFoo), 90);
    EXPECT_EQ(UtilClassSettings::getDefaultFloat(settings::kFatFingerThreshold), 0.5);
    EXPECT_EQ(UtilClassSettings::getDefaultFloat(settings::kLongPressThreshold), 0.5);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("\"SHOW_HINTS\""), std::string::npos) << log;
    // The first and the last match are at the same position only if the key occurs once.
    EXPECT_EQ(log.find("\"SHOW_HINTS\""), log.rfind("\"SHOW_HINTS\"")) << "one line per key";
    EXPECT_NE(log.find("\"CROSS_DRAW_FOO\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"FAT_FINGER_THRESHOLD\""), std::string::npos) << log;
}

TEST_F(SettingsTest, RectsRoundTripThroughAValueArchive) {
    const Rect frame = makeRect(10, 20.5, 300, 44);
    // The archive is checked by itself first, so a failure further down points to the store and
    // not to the encoding.
    auto data = UtilClassSettings::dataWithValue(frame);
    ASSERT_TRUE(data);
    EXPECT_EQ(UtilClassSettings::valueWithData(*data), frame);

    UtilClassSettings::setNSValue(frame, "HINT_FRAME");
    EXPECT_EQ(UtilClassSettings::getValueForKey("HINT_FRAME"), frame);
    EXPECT_EQ(UtilClassSettings::getRectForKey(settings::kHintFrame), frame);
    // The same value survives the settings file.
    ASSERT_TRUE(store().synchronize());
    // Drops the store in memory after it was written out, so the next read has to load the rect
    // from the file.
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UtilClassSettings::getRectForKey(settings::kHintFrame), frame);

    // A rect the store keeps natively reads the same way.
    store().setRect("HINT_FRAME", makeRect(1, 2, 3, 4));
    EXPECT_EQ(UtilClassSettings::getRectForKey("HINT_FRAME"), makeRect(1, 2, 3, 4));
}

TEST_F(SettingsTest, DamagedOrForeignValueDataReadsAsNoRect) {
    auto good = UtilClassSettings::dataWithValue(makeRect(1, 2, 3, 4));
    ASSERT_TRUE(good);
    // Half of a good archive starts correctly and breaks off, which a check of the first bytes
    // alone would miss.
    Data truncated(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(good->size() / 2));
    ArchivedColor color(Color(1, 0, 0, 1));
    // This archive is well formed but holds a colour, and the next one holds the right wrapper
    // with a point inside. Decoding must check both the class and the kind of value.
    auto foreign = archiveRootObject(color, false);
    ASSERT_TRUE(foreign);
    ArchivedValue point(Point{3, 4});
    auto notARect = archiveRootObject(point, false);
    ASSERT_TRUE(notARect);

    // Each input goes through both paths: decoding alone answers nullopt, and reading it from the
    // store turns that into the null rect.
    for (const Data& bad : {Data{}, Data{0xde, 0xad}, truncated, *foreign, *notARect}) {
        EXPECT_EQ(UtilClassSettings::valueWithData(bad), std::nullopt);
        store().setData("HINT_FRAME", bad);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(UtilClassSettings::getRectForKey(settings::kHintFrame).isNull());
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(SettingsTest, ObserversRereadUnderTheStoreLockOnEveryChange) {
    bool legacyPencil = UtilClassSettings::getDefaultBool(settings::kUseLegacyPencil);
    int rereads = 0;
    // The observer is declared after the variables its handler captures by reference, so it is
    // destroyed before them.
    SettingsObserver observer([&] {
        ++rereads;
        // The store's lock is held (and recursive): several keys are read as one.
        EXPECT_TRUE(store().lock().try_lock());
        // Gives back only the extra level taken by try_lock; the hold that surrounds the handler
        // stays in place for the reads that follow.
        store().lock().unlock();
        legacyPencil = UtilClassSettings::getDefaultBool(settings::kUseLegacyPencil);
        // Switching the legacy pencil on writes two more settings from inside the handler.
        if (legacyPencil) {
            // These writes happen inside a notification and can cause another round. That round
            // writes the same values again, which counts as no change, so the chain ends.
            UtilClassSettings::setBool(settings::kPointillismShader.key, false);
            UtilClassSettings::setBool(settings::kInterstrokeShading.key, true);
        }
    });
    // Creating an observer must not call its handler, even once the loop has run.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(rereads, 0);

    UtilClassSettings::setBool(settings::kUseLegacyPencil.key, true);
    EXPECT_FALSE(legacyPencil) << "the change is announced later, on the main loop";
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(legacyPencil);
    EXPECT_FALSE(UtilClassSettings::getDefaultBool(settings::kPointillismShader));
    EXPECT_GE(rereads, 1);
    // Round one comes from the pencil setting, and a second may come from the two writes inside
    // the handler. A third would mean that rewriting equal values is announced.
    EXPECT_LE(rereads, 2) << "the handler's own writes cause at most one more round";

    const int before = rereads;
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(rereads, before) << "writing values already stored announces nothing";
}

}  // namespace
}  // namespace qvx
