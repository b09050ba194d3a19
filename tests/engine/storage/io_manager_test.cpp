// File names, the app's folders, the Caches sweep and UUIDs.

#include "engine/storage/IOManager.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace qvx {
namespace {

TEST(IOManagerNames, DataFileNamesAndTheirUUIDs) {
    struct Case {
        const char* name;
        bool isData;
        // The text after the prefix is returned as it stands, so "x" counts as well. A result from
        // here is not yet known to be a UUID; the path functions make that check. The prefix must
        // come first and something must follow it.
        std::optional<std::string> uuid;
    } cases[] = {
        {"screen_data_", false, std::nullopt},
        {"screen_data_x", true, "x"},
        {"screen_data_6B1E0C2A-44F0-4B8E-9D52-0A3C5E7F9B11", true, "6B1E0C2A-44F0-4B8E-9D52-0A3C5E7F9B11"},
        {"thumb_image_6B1E0C2A-44F0-4B8E-9D52-0A3C5E7F9B11", false, std::nullopt},
        {"screen_data", false, std::nullopt},
        {"", false, std::nullopt},
        {"xscreen_data_y", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IOManager::fileIsScreenData(c.name), c.isData);
        EXPECT_EQ(IOManager::screenDataNameToUUID(c.name), c.uuid);
    }
    // The name builders don't check their argument either.
    EXPECT_EQ(IOManager::getFileNameForData("U"), "screen_data_U");
    EXPECT_EQ(IOManager::getFileNameForThumb("U"), "thumb_image_U");
    EXPECT_EQ(IOManager::getFileNameForImage("U"), "screen_image_U");
}

TEST(IOManagerNames, OnlyRealUUIDsBecomePaths) {
    // Has to come before the path calls, since the expected folders lie under this temporary home.
    test::TempHome home;
    const std::string good = "6B1E0C2A-44F0-4B8E-9D52-0A3C5E7F9B11";
    EXPECT_EQ(IOManager::dataPathForUUID(good), home.path() / "Documents" / ("screen_data_" + good));
    EXPECT_EQ(IOManager::thumbPathForUUID(good), home.path() / "Documents" / ("thumb_image_" + good));
    // The third entry starts with a complete UUID, so matching just the beginning would let it
    // through.
    for (const char* bad : {"", "../../etc/passwd", "6B1E0C2A-44F0-4B8E-9D52-0A3C5E7F9B11/..", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IOManager::dataPathForUUID(bad));
        EXPECT_FALSE(IOManager::thumbPathForUUID(bad));
        EXPECT_FALSE(IOManager::imagePathForUUID(bad));
    }
}

TEST(IOManagerFiles, PathsFollowTheAppFoldersAndListingShowsTheTopLevel) {
    test::TempHome home;
    EXPECT_EQ(IOManager::getFullPath("drawing_manager"), home.path() / "Documents" / "drawing_manager");
    EXPECT_EQ(IOManager::getFullTempPath("x"), home.path() / "Caches" / "x");
    ASSERT_TRUE(files::writeAtomically(IOManager::getFullPath("a"), Data{1}));
    // The inner folder must stay out of the listing, which shows "folder" and does not descend
    // into it.
    std::filesystem::create_directories(IOManager::getFullPath("folder") / "inner");
    // The vectors are compared in order, so the names must also come back sorted.
    EXPECT_EQ(IOManager::getAllFiles(), (std::vector<std::string>{"a", "folder"}));
    EXPECT_TRUE(IOManager::fileExists(IOManager::getFullPath("folder")));
    IOManager::deleteFile(IOManager::getFullPath("a"));
    EXPECT_FALSE(IOManager::fileExists(IOManager::getFullPath("a")));
    IOManager::deleteFile(IOManager::getFullPath("a"));  // missing: logged, nothing thrown
}

TEST(IOManagerFiles, FlushCacheDeletesTopLevelFilesAndKeepsFolders) {
    test::TempHome home;
    const auto caches = files::cachesDirectory();
    ASSERT_TRUE(files::writeAtomically(caches / "ContextBlock.1.X", Data{1}));
    ASSERT_TRUE(files::writeAtomically(caches / "other", Data{2}));
    const auto undo = IOManager::getUndoBlockPath("ContextBlock.2.Y");
    ASSERT_TRUE(files::writeAtomically(undo, Data{3}));
    std::filesystem::create_directories(caches / "sub");
    // A file one level down shows that the sweep neither enters nor removes folders.
    ASSERT_TRUE(files::writeAtomically(caches / "sub" / "kept", Data{4}));

    IOManager::flushCache();

    EXPECT_FALSE(files::exists(caches / "ContextBlock.1.X"));
    EXPECT_FALSE(files::exists(caches / "other"));
    EXPECT_TRUE(files::exists(undo));  // the open drawing's cached undo blocks survive
    EXPECT_TRUE(files::exists(caches / "sub" / "kept"));

    // With the folder gone and the home moved to a place where none can be created, the sweep has
    // no directory to list and must still return normally.
    std::filesystem::remove_all(caches);
    ::setenv("QUORVIX_HOME", "/proc/self/nonexistent-root", 1);  // no Caches can be made here
    IOManager::flushCache();                                     // logged, nothing thrown
}

TEST(IOManagerUUIDs, NewUUIDsAreDistinctUpperCaseUUIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string u = IOManager::getUUID();
        EXPECT_TRUE(isUuidString(u)) << u;
        EXPECT_EQ(u.size(), 36u);
        // isUuidString has already settled the form, so looking for the lower-case hex letters is
        // enough to prove upper case.
        EXPECT_EQ(u.find_first_of("abcdef"), std::string::npos) << u;
        seen.insert(u);
    }
    // A set drops duplicates, so 100 entries after 100 insertions mean that no UUID was repeated.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace qvx
