/*
 * Tests folder lookup, atomic writes, reading, moving, removing and listing, and the JSON reader,
 * against real files. The fixture gives each test a temporary home of its own. The folder
 * functions look at the environment and the disk again on each call, so a variable or folder
 * changed in mid-test takes effect at once. Refused writes are followed by a look at the disk,
 * since old contents must survive and no stray entry may appear.
 */
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

namespace fs = std::filesystem;

namespace {

Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

// A missing file gives a marker text instead of an empty string, so it cannot be mistaken for a
// file of zero length.
std::string textOf(const fs::path& path) {
    auto bytes = files::readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

class FilesTest : public ::testing::Test {
protected:
    // Outlives the test body, so variables changed by locals there are restored before the home is
    // torn down.
    test::TempHome home_;
};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied, because a later setenv may invalidate the pointer that getenv
        // returned. A null new value means that the variable is removed for the scope.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Unset and empty are kept apart: a variable that was empty comes back empty, and one that
        // was absent is removed again.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST_F(FilesTest, FoldersLiveUnderQuorvixHomeAndAreCreated) {
    EXPECT_EQ(files::documentsDirectory(), home_.path() / "Documents");
    EXPECT_EQ(files::cachesDirectory(), home_.path() / "Caches");
    EXPECT_EQ(files::preferencesDirectory(), home_.path() / "Preferences");
    for (const char* name : {"Documents", "Caches", "Preferences"}) EXPECT_TRUE(fs::is_directory(home_.path() / name));
    fs::remove_all(home_.path() / "Caches");
    EXPECT_TRUE(fs::is_directory(files::cachesDirectory()));  // made again when needed
}

TEST_F(FilesTest, WithoutQuorvixHomeTheXdgFoldersAreUsed) {
    const fs::path xdg = home_.path() / "xdg";
    // The temporary path dies at the end of this statement, which is early enough to matter only
    // if the value were not copied; setenv copies it.
    ScopedEnv data("XDG_DATA_HOME", (xdg / "data").c_str());
    ScopedEnv cache("XDG_CACHE_HOME", (xdg / "cache").c_str());
    // A relative folder is passed over, so the preferences fall back to .config under HOME, as
    // expected below.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
    ScopedEnv userHome("HOME", (xdg / "home").c_str());
    ScopedEnv root("QUORVIX_HOME", "");  // empty counts as unset
    EXPECT_EQ(files::documentsDirectory(), xdg / "data" / "quorvix" / "Documents");
    EXPECT_EQ(files::cachesDirectory(), xdg / "cache" / "quorvix");
    EXPECT_EQ(files::preferencesDirectory(), xdg / "home" / ".config" / "quorvix");
    EXPECT_TRUE(fs::is_directory(xdg / "home" / ".config" / "quorvix"));
}

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesWithoutLeavingTemporaries) {
    const fs::path file = files::documentsDirectory() / "drawing_manager";
    std::string error;
    ASSERT_TRUE(files::writeAtomically(file, bytesOf("first"), &error)) << error;
    EXPECT_EQ(textOf(file), "first");
    ASSERT_TRUE(files::writeAtomically(file, bytesOf("second, longer"), &error)) << error;
    EXPECT_EQ(textOf(file), "second, longer");
    // The contents go from 5 to 14 to 0 bytes, so a tail left over from the longer text would show
    // here.
    ASSERT_TRUE(files::writeAtomically(file, Data{}, &error)) << error;
    EXPECT_EQ(textOf(file), "");
    EXPECT_EQ(files::contentsOfDirectory(files::documentsDirectory()), std::vector<std::string>{"drawing_manager"});
}

TEST_F(FilesTest, FailedAtomicWritesLeaveTheOldFileAsItWas) {
    const fs::path docs = files::documentsDirectory();
    const fs::path blocker = docs / "plain_file";
    ASSERT_TRUE(files::writeAtomically(blocker, bytesOf("keep me")));
    std::string error;
    // The parent "folder" is a file.
    EXPECT_FALSE(files::writeAtomically(blocker / "child", bytesOf("x"), &error));
    EXPECT_FALSE(error.empty());
    // The target is a folder.
    fs::create_directory(docs / "folder");
    EXPECT_FALSE(files::writeAtomically(docs / "folder", bytesOf("x"), &error));
    EXPECT_TRUE(fs::is_directory(docs / "folder"));
    // The parent is missing.
    EXPECT_FALSE(files::writeAtomically(docs / "missing" / "f", bytesOf("x"), &error));
    EXPECT_EQ(textOf(blocker), "keep me");
    // The exact listing shows that the missing parent was not created and that no temporary
    // stayed. Names come sorted: the folder was made second but is listed first.
    EXPECT_EQ(files::contentsOfDirectory(docs), (std::vector<std::string>{"folder", "plain_file"}));
}

TEST_F(FilesTest, FailedAtomicWriteInAReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const fs::path folder = files::documentsDirectory() / "locked";
    fs::create_directory(folder);
    ASSERT_TRUE(files::writeAtomically(folder / "screen_data_A", bytesOf("old drawing")));
    ::chmod(folder.c_str(), 0555);
    std::string error;
    // With mode 0555 no entry can be created in the folder, though its files stay readable. EXPECT
    // lets the test go on to the chmod after it; an ASSERT that failed would leave a folder whose
    // contents could not be deleted.
    EXPECT_FALSE(files::writeAtomically(folder / "screen_data_A", bytesOf("new drawing"), &error));
    ::chmod(folder.c_str(), 0755);
    // The message has to name the file that could not be written.
    EXPECT_NE(error.find("screen_data_A"), std::string::npos) << error;
    EXPECT_EQ(textOf(folder / "screen_data_A"), "old drawing");
    EXPECT_EQ(files::contentsOfDirectory(folder), std::vector<std::string>{"screen_data_A"});
}

TEST_F(FilesTest, ReadFileAnswersNothingForMissingFilesAndFolders) {
    EXPECT_FALSE(files::readFile(files::documentsDirectory() / "nope"));
    // A folder exists but has no bytes to read, so an empty answer does not mean that the path is
    // free.
    EXPECT_FALSE(files::readFile(files::documentsDirectory()));
    EXPECT_FALSE(files::exists(files::documentsDirectory() / "nope"));
    EXPECT_TRUE(files::exists(files::documentsDirectory()));
}

TEST_F(FilesTest, MoveRemoveListAndEmpty) {
    const fs::path docs = files::documentsDirectory();
    ASSERT_TRUE(files::writeAtomically(docs / "b", bytesOf("B")));
    ASSERT_TRUE(files::writeAtomically(docs / "a", bytesOf("A")));
    std::string error;
    EXPECT_TRUE(files::moveItem(docs / "a", docs / "c", &error)) << error;
    EXPECT_EQ(textOf(docs / "c"), "A");
    // Unlike an atomic write, a move does not replace an existing target; both files stay as they
    // were.
    EXPECT_FALSE(files::moveItem(docs / "b", docs / "c", &error));  // the target exists
    EXPECT_EQ(textOf(docs / "c"), "A");
    EXPECT_FALSE(files::moveItem(docs / "gone", docs / "d", &error));
    EXPECT_EQ(files::contentsOfDirectory(docs), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(files::contentsOfDirectory(docs / "missing").empty());

    EXPECT_TRUE(files::removeItem(docs / "b", &error)) << error;
    // Removing what is already gone is reported as a failure, not passed over.
    EXPECT_FALSE(files::removeItem(docs / "b", &error));
    EXPECT_FALSE(error.empty());

    const fs::path caches = files::cachesDirectory();
    fs::create_directories(caches / "sub" / "deeper");
    // Spaces, commas and braces in a name must be taken literally by both the write and the
    // emptying.
    ASSERT_TRUE(files::writeAtomically(caches / "ContextBlock.1.{{0, 0}, {128, 128}}", bytesOf("png")));
    ASSERT_TRUE(files::writeAtomically(caches / "sub" / "deeper" / "x", bytesOf("x")));
    // Nested folders go with their contents, but the directory itself stays.
    files::emptyDirectory(caches);
    EXPECT_TRUE(fs::is_directory(caches));
    EXPECT_TRUE(files::contentsOfDirectory(caches).empty());
    EXPECT_EQ(files::contentsOfDirectory(docs), std::vector<std::string>{"c"});  // other folders untouched
}

TEST_F(FilesTest, JsonFilesParseOrExplainWhyNot) {
    const fs::path file = files::documentsDirectory() / "strings.json";
    ASSERT_TRUE(files::writeAtomically(file, bytesOf(R"({"OK": "Done", "n": [1, 2]})")));
    std::string error;
    auto json = readJsonFile(file, &error);
    // Must be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(json) << error;
    EXPECT_EQ((*json)["OK"], "Done");
    // The text is cut off inside a string, so the file can still be read and the failure has to
    // come from parsing.
    ASSERT_TRUE(files::writeAtomically(file, bytesOf(R"({"OK": "Do)")));
    EXPECT_FALSE(readJsonFile(file, &error));
    EXPECT_NE(error.find("malformed"), std::string::npos) << error;
    EXPECT_FALSE(readJsonFile(file.parent_path() / "missing.json", &error));
    EXPECT_FALSE(parseJson("[1,", &error));
}

}  // namespace qvx
