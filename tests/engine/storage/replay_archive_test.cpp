// The stroke replay tool with drawing files: --save writes the drawing's file as the app does,
// --load starts from one, and a damaged or foreign file given to --load is refused with one
// line and status 2 and left as it was. Runs the built tool; skipped when it is not built.

#include "platform/foundation/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qvx {
namespace {

namespace fs = std::filesystem;

class ReplayArchive : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = fs::path(QVX_BINARY_DIR) / "quorvix-replay";
        if (!fs::exists(tool_)) GTEST_SKIP() << "quorvix-replay is not built";
        dir_ = home_.path() / "work";
        fs::create_directories(dir_);
        write("strokes.json",
              R"({"device": "tablet", "actions": [{"stroke": {"tool": "hard_pencil", "samples": [)"
              R"({"t": 0.00, "x": 100, "y": 200, "force": 1}, {"t": 0.02, "x": 130, "y": 215, "force": 1},)"
              R"({"t": 0.04, "x": 170, "y": 240, "force": 1}, {"t": 0.06, "x": 220, "y": 250, "force": 1},)"
              R"({"t": 0.08, "x": 260, "y": 300, "force": 1}]}}]})");
        write("nothing.json", R"({"actions": []})");
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
    }
    // The tool's exit status; its standard error goes to `err`.
    int run(const std::string& arguments, std::string* err = nullptr) {
        const fs::path errFile = dir_ / "stderr.txt";
        const std::string command = "cd '" + dir_.string() + "' && '" + tool_.string() + "' " + arguments + " 2> '" +
                                    errFile.string() + "' > /dev/null";
        const int status = std::system(command.c_str());
        if (err) {
            std::stringstream text;
            text << std::ifstream(errFile).rdbuf();
            *err = text.str();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Data bytes(const std::string& name) { return files::readFile(dir_ / name).value_or(Data{}); }

    test::TempHome home_;
    fs::path tool_;
    fs::path dir_;
};

TEST_F(ReplayArchive, ReplayingNothingOverASavedDrawingGivesTheSamePicture) {
    ASSERT_EQ(run("strokes.json --out first.png --save first.drawing"), 0);
    ASSERT_FALSE(bytes("first.drawing").empty());
    const Data archive = bytes("first.drawing");
    ASSERT_EQ(std::string(archive.begin(), archive.begin() + 8), "bplist00");

    ASSERT_EQ(run("nothing.json --load first.drawing --out second.png --save second.drawing"), 0);
    EXPECT_EQ(bytes("second.png"), bytes("first.png"));
    EXPECT_EQ(bytes("first.drawing"), archive);  // read, never written
    // Nothing changed, so the drawing's file is written the same way again.
    EXPECT_EQ(bytes("second.drawing"), archive);
}

TEST_F(ReplayArchive, ADamagedOrForeignFileIsRefusedAndLeftAsItIs) {
    ASSERT_EQ(run("strokes.json --out first.png --save first.drawing"), 0);
    const Data whole = bytes("first.drawing");
    ASSERT_TRUE(files::writeAtomically(dir_ / "cut.drawing", Data(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2))));
    ASSERT_TRUE(files::writeAtomically(dir_ / "empty.drawing", Data{}));
    for (const char* name : {"cut.drawing", "empty.drawing", "strokes.json", "first.png", "missing.drawing"}) {
        SCOPED_TRACE(name);
        const Data before = bytes(name);
        std::string err;
        EXPECT_EQ(run(std::string("nothing.json --load ") + name + " --out refused.png", &err), 2);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(name), std::string::npos) << err;
        EXPECT_EQ(bytes(name), before);
        EXPECT_FALSE(fs::exists(dir_ / "refused.png"));
    }
}

}  // namespace
}  // namespace qvx
