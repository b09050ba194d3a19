// quorvix-replay run as a program, as a person or a script runs it: the recorded fixtures give
// marks where their strokes went and none elsewhere, an erase removes them, an undo restores
// them exactly, a smudge drags them; --set reaches the tools; bad files and options end with
// status 2 and one line naming the problem, and write no picture.

#include "platform/graphics/Image.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/Png.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Runs the built quorvix-replay in a child process and judges it from outside, by exit status,
// captured output and the picture it writes. A test takes a recorded fixture, or composes a replay
// file with variant() or write(), and hands it to run(), which returns an Outcome; picture() adds
// the output option and decodes the PNG. The pixel helpers then measure darkness at page points,
// so expectations are written in the same coordinates as the strokes. Files made along the way
// live in one temporary folder per test, and the child inherits this process's environment,
// QUORVIX_HOME included.
struct Outcome {
    // Stays -1 when no child was started, which matches neither the 0 nor the 2 that the tests
    // expect.
    int status = -1;
    std::string err;
    std::string out;
};

class Replay : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so folders are not shared.
    // QUORVIX_HOME is cleared because a value from the caller's shell would otherwise pass to the
    // child and bring its saved settings along.
    Replay() {
        std::random_device device;
        dir_ = fs::temp_directory_path() / ("quorvix-replay-test-" + std::to_string(device()));
        fs::create_directories(dir_);
        ::unsetenv("QUORVIX_HOME");
    }
    ~Replay() override {
        // With an error code remove_all reports failure instead of throwing, which in a destructor
        // would end the whole test run.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static fs::path program() { return fs::path(QVX_BINARY_DIR) / "quorvix-replay"; }
    static fs::path fixture(const std::string& name) {
        return fs::path(QVX_SOURCE_DIR) / "tests/fixtures/strokes" / name;
    }
    // A file that cannot be opened reads as an empty string, so a missing output shows up as a
    // failed search in the test.
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a child opens the file.
        std::ofstream(p) << text;
        return p;
    }
    // Builds the path and creates nothing, so a test can also use it to check that no picture
    // appeared.
    fs::path out(const std::string& name) const { return dir_ / name; }

    // Runs the program with the arguments; stderr is kept.
    Outcome run(const std::vector<std::string>& args) {
        // Checked before the fork so that an unbuilt target is named plainly, and not seen as a
        // puzzling status 127 from the child.
        if (!fs::exists(program())) {
            ADD_FAILURE() << program() << " is missing: build the quorvix-replay target";
            return {};
        }
        const fs::path errFile = dir_ / "stderr.txt";
        const fs::path outFile = dir_ / "stdout.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Redirected in the child, which leaves the test's own output alone. O_TRUNC matters
            // because a test may call run() many times, and text from an earlier run must not be
            // found again.
            const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            const int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(outFd, 1);
            // Owns the strings that argv points into, so it must stay unchanged from here to
            // execv. The program's path comes first, as argv[0].
            std::vector<std::string> all{program().string()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            // execv finds the end of the arguments by this null. If it returns at all it has
            // failed, and _exit then leaves without running the test program's own exit handlers
            // in the child.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Waiting for the child first means both output files are complete when they are read
        // below.
        int status = 0;
        ::waitpid(pid, &status, 0);
        Outcome r;
        // A child ended by a signal gets 128 plus the signal's number, as shells report it: a
        // segmentation fault, 11, gives 139. A crash is thus not mistaken for the orderly status
        // 2.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.err = read(errFile);
        r.out = read(outFile);
        return r;
    }

    // Replays a fixture (or a file) to a picture and reads it back.
    ImageRef picture(const fs::path& file, const std::string& name, std::vector<std::string> extra = {}) {
        const fs::path png = out(name);
        std::vector<std::string> args{file.string(), "--out", png.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome r = run(args);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method returns an
        // image. On failure the image may be null, so callers assert it before using it.
        EXPECT_EQ(r.status, 0) << r.err;
        ImageRef image = readPngFile(png);
        EXPECT_TRUE(image) << png;
        return image;
    }

    // The first `n` actions of a fixture, plus extra actions, as a new file.
    fs::path variant(const std::string& fixtureName, std::size_t n, const std::string& extraActions,
                     const std::string& name) {
        // The fixture is cut up as text, by its line layout, so the kept actions stay exactly as
        // recorded. A fixture laid out differently would be split wrongly even if its JSON were
        // valid.
        const std::string text = read(fixture(fixtureName));
        // Fixtures hold one action a line, each ending in "]}}" (strokes) or "}" (others).
        std::vector<std::string> actions;
        // Starts after the first "[" that ends a line, which has to be the one opening the actions
        // list.
        std::size_t pos = text.find("[\n") + 2;
        std::string current;
        std::istringstream lines(text.substr(pos));
        for (std::string line; std::getline(lines, line);) {
            // This line closes the actions list and the file; what follows is not read.
            if (line == "]}") break;
            current += line + "\n";
            // An action is complete at a line starting with " ]}}", with or without a comma, or at
            // a one-line action such as " {\"undo\": 1},". A stroke's sample lines must therefore
            // not begin with exactly one space and {\", or the stroke would be cut there.
            if (line.rfind(" ]}}", 0) == 0 || line.rfind(" ]}},", 0) == 0 || (line.rfind(" {\"", 0) == 0 && line.find("\"stroke\"") == std::string::npos)) {
                // The newline goes first, because the comma stands before it. Without the trailing
                // comma the pieces can be joined again in any number, and the last one leaves no
                // stray comma.
                if (!current.empty() && current.back() == '\n') current.pop_back();
                if (!current.empty() && current.back() == ',') current.pop_back();
                actions.push_back(current);
                current.clear();
            }
        }
        std::string body;
        // An n above the number of actions takes them all. The separator is written only when
        // something precedes it, so n = 0 with extra actions still gives a valid list.
        for (std::size_t i = 0; i < std::min(n, actions.size()); ++i) body += (body.empty() ? "" : ",\n") + actions[i];
        if (!extraActions.empty()) body += (body.empty() ? "" : ",\n") + extraActions;
        // The fixture's own header is not copied: a variant is a tablet drawing whatever the
        // source said.
        return write(name, "{\"device\": \"tablet\", \"actions\": [\n" + body + "\n]}\n");
    }

    // Darkness (0 paper .. 255 black) at a page point, the page being 2 pixels a point.
    static int ink(const Image& image, double x, double y) {
        const PixelWord p = image.pixel(int(x * 2), int(y * 2));
        // The average is rounded down, so a pixel one step off white in one channel, 764 / 3 =
        // 254, already gives 1. Zero therefore means pure white, which the tests for erased places
        // rely on.
        return 255 - (redOf(p) + greenOf(p) + blueOf(p)) / 3;
    }
    // The darkest pixel within a square of half-width r points around (x, y).
    static int inkNear(const Image& image, double x, double y, double r) {
        // Half a point is one pixel, so the square is searched without gaps: r = 3 takes 13 x 13
        // samples. Taking the darkest finds a thin line that is slightly off the point, and a
        // result of 0 means the whole square is blank.
        int best = 0;
        for (double dy = -r; dy <= r; dy += 0.5)
            for (double dx = -r; dx <= r; dx += 0.5) best = std::max(best, ink(image, x + dx, y + dy));
        return best;
    }
    // Looks at every third pixel in both directions, about one in nine, which is quick enough for
    // large areas. The far edges are excluded, so 768 x 1024 points stays inside a picture of 1536
    // x 2048 pixels.
    static bool blankRect(const Image& image, double x0, double y0, double x1, double y1) {
        for (int y = int(y0 * 2); y < int(y1 * 2); y += 3)
            for (int x = int(x0 * 2); x < int(x1 * 2); x += 3)
                if (image.pixel(x, y) != makePixel(255, 255, 255, 255)) return false;
        return true;
    }

    // Removed with its contents by the destructor, so nothing a test writes here outlives it.
    fs::path dir_;
};

TEST_F(Replay, PencilLineMarksItsPathAndNothingElse) {
    ImageRef image = picture(fixture("pencil_line.json"), "line.png");
    ASSERT_TRUE(image);
    // A tablet page of 768 x 1024 points at 2 pixels a point.
    EXPECT_EQ(image->width(), 1536);
    EXPECT_EQ(image->height(), 2048);
    // Follows the line by fractions of its length, from (150, 250) to (620, 560): u = 0.5 looks
    // near (385, 405).
    for (double u : {0.1, 0.3, 0.5, 0.7, 0.9})
        EXPECT_GT(inkNear(*image, 150 + 470 * u, 250 + 310 * u, 3), 40) << u;
    EXPECT_TRUE(blankRect(*image, 0, 0, 768, 200));
    EXPECT_TRUE(blankRect(*image, 0, 620, 768, 1024));
    // At x = 450 the line has already reached y = 448, so this rectangle lies wholly above it.
    EXPECT_TRUE(blankRect(*image, 450, 250, 768, 380)) << "off the diagonal";
}

TEST_F(Replay, EraseRemovesTheMarksUndoRestoresThemExactlyRedoErasesAgain) {
    // One action kept from the fixture is the line without the erase. The undo and redo files keep
    // both actions and append to them.
    ImageRef line = picture(variant("erase.json", 1, "", "line_only.json"), "line_only.png");
    ImageRef erased = picture(fixture("erase.json"), "erased.png");
    ImageRef undone = picture(variant("erase.json", 2, "{\"undo\": 1}", "undone.json"), "undone.png");
    ImageRef redone = picture(variant("erase.json", 2, "{\"undo\": 1}, {\"redo\": 1}", "redone.json"), "redone.png");
    ASSERT_TRUE(line && erased && undone && redone);

    // Shows there was a mark at the crossing, without which the zeros below would prove nothing.
    EXPECT_GT(inkNear(*line, 385, 400, 3), 40);
    // The eraser (radius 30) went down x = 385: the line is gone there, kept away from it.
    for (double x : {365.0, 385.0, 405.0}) EXPECT_EQ(inkNear(*erased, x, 400, 4), 0) << x;
    for (double x : {200.0, 300.0, 470.0, 580.0}) {
        EXPECT_GT(inkNear(*erased, x, 400, 3), 40) << x;
        // Equal and not merely dark: the eraser must leave the line untouched outside its radius.
        // The nearest point, x = 300, is 85 points from the eraser's path.
        EXPECT_EQ(inkNear(*erased, x, 400, 3), inkNear(*line, x, 400, 3)) << x;
    }
    // The pictures come from separate runs, so this also requires that the same strokes always
    // draw the same pixels.
    EXPECT_EQ(undone->copyPixels(), line->copyPixels()) << "undo restores every pixel";
    EXPECT_EQ(redone->copyPixels(), erased->copyPixels());
}

TEST_F(Replay, SmudgeDragsTheGraphiteAlongTheStroke) {
    ImageRef line = picture(variant("smudge.json", 1, "", "line_only.json"), "line_only.png");
    ImageRef smudged = picture(fixture("smudge.json"), "smudged.png");
    ASSERT_TRUE(line && smudged);
    // Dragged down across the line at x = 385: graphite below the line where there was none.
    EXPECT_EQ(inkNear(*line, 385, 412, 4), 0);
    // The bar is lower than the 40 asked of a drawn line, as dragged graphite may be much fainter;
    // the check above found exactly 0 here before the smudge.
    EXPECT_GT(inkNear(*smudged, 385, 412, 4), 10);
    // Away from the stroke both pictures agree.
    for (double x : {200.0, 550.0}) EXPECT_EQ(inkNear(*smudged, x, 400, 3), inkNear(*line, x, 400, 3)) << x;
    // The smear must also come to an end: nothing has been carried below y = 500.
    EXPECT_TRUE(blankRect(*smudged, 0, 500, 768, 1024));
}

TEST_F(Replay, HatchingAndShadingMarkTheirAreas) {
    ImageRef hatching = picture(fixture("hatching.json"), "hatching.png");
    ImageRef shading = picture(fixture("broad_finger_shading.json"), "shading.png");
    ASSERT_TRUE(hatching && shading);
    EXPECT_GT(inkNear(*hatching, 400, 420, 3), 40);
    // Seven places 55 points apart, from x = 240 to x = 570, so that a single missing hatch stroke
    // is noticed and its index printed.
    for (int k = 0; k < 7; ++k) EXPECT_GT(inkNear(*hatching, 230 + 55 * k + 10, 390, 4), 20) << k;
    EXPECT_TRUE(blankRect(*hatching, 0, 0, 768, 330));
    EXPECT_TRUE(blankRect(*hatching, 0, 520, 768, 1024));
    // A wider search and a lower bar than for the hatching, since shading is broad and light and
    // has no one dark line to hit.
    EXPECT_GT(inkNear(*shading, 380, 400, 6), 20);
    EXPECT_TRUE(blankRect(*shading, 0, 0, 768, 250));
    EXPECT_TRUE(blankRect(*shading, 0, 560, 768, 1024));
}

TEST_F(Replay, InterstrokeShadingSettingReachesTheHardPencil) {
    // The hatching's later strokes cross the first: with shading between strokes on (the
    // default) the pencil also hatches towards the other strokes' points, with it off only
    // towards its own stroke's. The difference lies within the hatched area.
    ImageRef on = picture(fixture("hatching.json"), "on.png", {"--set", "INTERSTROKE_SHADING=true"});
    ImageRef off = picture(fixture("hatching.json"), "off.png", {"--set", "INTERSTROKE_SHADING=false"});
    ImageRef byDefault = picture(fixture("hatching.json"), "default.png");
    ASSERT_TRUE(on && off && byDefault);
    // The loop below uses one picture's size to index all three, so a mismatch must stop the test
    // here.
    ASSERT_EQ(on->width(), off->width());
    ASSERT_EQ(on->height(), off->height());
    int differing = 0, differingByDefault = 0, outside = 0;
    for (int y = 0; y < on->height(); ++y)
        for (int x = 0; x < on->width(); ++x) {
            // Counted before the early continue. Placed after it, a default that differs where on
            // and off agree would go unnoticed.
            if (on->pixel(x, y) != byDefault->pixel(x, y)) ++differingByDefault;
            if (on->pixel(x, y) == off->pixel(x, y)) continue;
            // The span is allowed 10 points on each side, which makes pixels 340 to 1220 across
            // and 700 to 980 down. Differences beyond that count as outside.
            ++differing;
            // The strokes span 180..600 x 360..480 points (2 pixels a point).
            if (x < 2 * 170 || x > 2 * 610 || y < 2 * 350 || y > 2 * 490) ++outside;
        }
    EXPECT_GT(differing, 0) << "the setting changed nothing";
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(differingByDefault, 0) << "the setting is on unless set off";
}

TEST_F(Replay, TapErasesOneDabWhileTheEraserIsActive) {
    // After the line, the eraser makes a stroke elsewhere and then taps on the line.
    const std::string eraserAway =
        "{\"stroke\": {\"tool\": \"eraser\", \"dial\": 0, \"tool_radius\": 20, \"samples\": ["
        "{\"t\": 2, \"x\": 300, \"y\": 800}, {\"t\": 2.05, \"x\": 320, \"y\": 800}]}}";
    // The kept action is a pencil line, so a tap straight after it would not find the eraser
    // active. The stroke at y = 800 makes it active while staying 400 points away from the line.
    ImageRef tapped = picture(
        variant("erase.json", 1, eraserAway + ", {\"tap\": {\"t\": 3, \"x\": 250, \"y\": 400}}", "tap.json"),
        "tap.png");
    ASSERT_TRUE(tapped);
    EXPECT_EQ(inkNear(*tapped, 250, 400, 6), 0) << "the dab";
    EXPECT_GT(inkNear(*tapped, 200, 400, 3), 40);
    EXPECT_GT(inkNear(*tapped, 300, 400, 3), 40);
}

TEST_F(Replay, SetWritesADefaultBeforeTheDrawingIsMade) {
    // An eraser stroke with no dial: the smart eraser (on unless set off) only grazes the line;
    // with it off the eraser erases at its starting dial, fully.
    const std::string plainErase =
        "{\"stroke\": {\"tool\": \"eraser\", \"samples\": ["
        "{\"t\": 1, \"x\": 385, \"y\": 340, \"radius\": 30}, {\"t\": 1.1, \"x\": 385, \"y\": 400, \"radius\": 30},"
        "{\"t\": 1.2, \"x\": 385, \"y\": 460, \"radius\": 30}]}}";
    // One file serves both runs, so the --set option is the only thing that can make the pictures
    // differ.
    const fs::path file = variant("erase.json", 1, plainErase, "plain.json");
    ImageRef smart = picture(file, "smart.png");
    ImageRef plain = picture(file, "plain.png", {"--set", "smart_eraser=false"});
    ASSERT_TRUE(smart && plain);
    EXPECT_GT(inkNear(*smart, 385, 400, 3), 20);
    // The stroke passes straight through this point with radius 30, so a full erase leaves pure
    // white.
    EXPECT_EQ(inkNear(*plain, 385, 400, 4), 0);
}

TEST_F(Replay, DeviceRateAndHomeOptions) {
    ImageRef phone = picture(fixture("pencil_line.json"), "phone.png", {"--device", "phone", "--rate", "120"});
    ASSERT_TRUE(phone);
    // The phone's page is 375 x 667 points at 2 pixels a point. The rate is tested here just for
    // being accepted, through the status 0 that picture() expects.
    EXPECT_EQ(phone->width(), 750);
    EXPECT_EQ(phone->height(), 1334);

    // A caller's own home is used (and kept): the setting lands in its defaults.
    const fs::path home = dir_ / "home";
    // Made inside the test's folder, so this home disappears with it although the program itself
    // keeps it. The variable is set around one run, because the child takes its environment at the
    // fork.
    fs::create_directories(home);
    ::setenv("QUORVIX_HOME", home.c_str(), 1);
    const Outcome r = run({fixture("pencil_line.json").string(), "--out", out("home.png").string(), "--set",
                       "REPLAY_TEST_KEY=7"});
    ::unsetenv("QUORVIX_HOME");
    EXPECT_EQ(r.status, 0) << r.err;
    // Read after the program has ended, so the setting must have been saved and the folder left in
    // place. If the file were missing, the text would be empty and the search below would fail.
    const std::string plist = read(home / "Preferences" / "defaults.plist");
    EXPECT_NE(plist.find("REPLAY_TEST_KEY"), std::string::npos);
}

TEST_F(Replay, HelpNamesTheSampleDefaults) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // Help that was asked for belongs on stdout with status 0; stderr is kept for errors.
    EXPECT_TRUE(r.err.empty()) << r.err;
    for (const char* text : {"usage: quorvix-replay FILE.json --out PICTURE.png", "force 0.5", "max_force 1",
                             "radius 20 points", "type \"finger\"", "altitude 1.2", "--set KEY=VALUE"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST_F(Replay, BadFilesAndOptionsGiveStatusTwoAndOneLine) {
    const std::string ok = "{\"t\": 0, \"x\": 10, \"y\": 10}";
    // `more` follows the tool directly, so it has to bring its own leading comma, as in ',
    // \"dial\": \"max\"'.
    auto strokeWith = [](const std::string& samples, const std::string& more = "") {
        return "{\"actions\": [{\"stroke\": {\"tool\": \"eraser\"" + more + ", \"samples\": [" + samples + "]}}]}";
    };
    struct Case {
        // Printed when a case fails, and also read below: the name "no out" leaves out the --out
        // option.
        std::string name;
        std::string file;                // contents, or empty for no file argument
        std::vector<std::string> extra;  // more arguments
        std::string expected;            // part of the error line
    };
    // Nesting this deep would exhaust the stack of a parser that recursed without a limit, and the
    // run would then show a signal's status instead of 2. The open form is broken JSON; the closed
    // form is well formed, so there the complaint must be about the array at the top.
    const std::string deep(200000, '[');
    const std::string deepClosed = deep + std::string(200000, ']');
    // The expected text is just a part of the line, mostly the place of the mistake and its kind:
    // actions[0].stroke.samples[0].x means the first sample of the first action. The files are
    // otherwise well formed, so the message can be traced to one mistake.
    const std::vector<Case> cases = {
        {"no file", "", {}, "no replay file"},
        {"no out", "{\"actions\": []}", {"--no-out"}, "unknown option \"--no-out\""},
        {"rate", "{\"actions\": []}", {"--rate", "30"}, "--rate must be 60 or 120"},
        {"device option", "{\"actions\": []}", {"--device", "watch"}, "--device must be tablet or phone"},
        {"set without value", "{\"actions\": []}", {"--set", "smart_eraser"}, "--set needs KEY=VALUE"},
        {"set bad key", "{\"actions\": []}", {"--set", "=1"}, "is not a settings key"},
        {"rate without value", "{\"actions\": []}", {"--rate"}, "--rate needs a value"},
        {"not json", "{\"actions\": [", {}, "not valid JSON"},
        {"deeply nested", deep, {}, "not valid JSON"},
        {"deeply nested and closed", deepClosed, {}, "$: the file must hold a JSON object, not an array"},
        {"not an object", "[1, 2]", {}, "$: the file must hold a JSON object"},
        {"no actions", "{\"device\": \"tablet\"}", {}, "$: missing \"actions\""},
        {"device in file", "{\"device\": \"watch\", \"actions\": []}", {}, "device: must be \"tablet\" or \"phone\""},
        {"unknown top key", "{\"actions\": [], \"extra\": 1}", {}, "$: unknown key \"extra\""},
        {"unknown action", "{\"actions\": [{\"paint\": 1}]}", {}, "actions[0]: unknown action \"paint\""},
        {"two actions in one", "{\"actions\": [{\"undo\": 1, \"redo\": 1}]}", {}, "actions[0]: an action must be"},
        {"undo zero", "{\"actions\": [{\"undo\": 0}]}", {}, "actions[0].undo: must be between 1 and"},
        {"undo text", "{\"actions\": [{\"undo\": \"all\"}]}", {}, "actions[0].undo: must be a whole number"},
        {"unknown tool", "{\"actions\": [{\"stroke\": {\"tool\": \"brush\", \"samples\": [" + ok + "]}}]}", {},
         "actions[0].stroke.tool: unknown tool \"brush\""},
        {"no samples", strokeWith(""), {}, "actions[0].stroke.samples: a stroke needs at least one sample"},
        {"x a string", strokeWith("{\"t\": 0, \"x\": \"a\", \"y\": 1}"), {}, "actions[0].stroke.samples[0].x: must be a number"},
        {"y missing", strokeWith("{\"t\": 0, \"x\": 1}"), {}, "actions[0].stroke.samples[0]: missing \"y\""},
        {"x huge", strokeWith("{\"t\": 0, \"x\": 1e300, \"y\": 1}"), {}, "samples[0].x: 1e+300 is out of range"},
        {"time backwards", strokeWith(ok + ", {\"t\": -1, \"x\": 1, \"y\": 1}"), {}, "samples[1].t: -1 is out of range"},
        {"time goes back", strokeWith("{\"t\": 1, \"x\": 1, \"y\": 1}, " + ok), {}, "samples[1].t: goes back in time"},
        {"max force zero", strokeWith("{\"t\": 0, \"x\": 1, \"y\": 1, \"max_force\": 0}"), {}, "samples[0].max_force: must be above 0"},
        {"negative force", strokeWith("{\"t\": 0, \"x\": 1, \"y\": 1, \"force\": -2}"), {}, "samples[0].force: -2 is out of range"},
        {"bad type", strokeWith("{\"t\": 0, \"x\": 1, \"y\": 1, \"type\": \"pen\"}"), {}, "samples[0].type: must be \"finger\" or \"stylus\""},
        {"typo key", strokeWith("{\"t\": 0, \"x\": 1, \"y\": 1, \"forse\": 1}"), {}, "samples[0]: unknown key \"forse\""},
        {"dial text", strokeWith(ok, ", \"dial\": \"max\""), {}, "actions[0].stroke.dial: must be a number"},
        {"tap not object", "{\"actions\": [{\"tap\": [1, 2]}]}", {}, "actions[0].tap: a sample must be an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path png = out("never.png");
        std::vector<std::string> args;
        // The same file is overwritten for each case. An empty text passes no file at all, which
        // is how a missing argument is tested.
        if (!c.file.empty()) args.push_back(write("bad.json", c.file).string());
        if (c.name != "no out") {
            args.push_back("--out");
            args.push_back(png.string());
        }
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        // Exactly one line break: neither a usage text nor a second message may follow the first.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The path is the same for the whole table, so a picture left behind by one case would
        // also fail the cases after it.
        EXPECT_FALSE(fs::exists(png));
    }
}

TEST_F(Replay, MissingFilesAndFoldersAreNamed) {
    // Nothing has written this file, and the message must give its name.
    Outcome r = run({(dir_ / "absent.json").string(), "--out", out("x.png").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("absent.json: cannot be read"), std::string::npos) << r.err;
    // The replay file is a good one here, so the complaint can only be about the output folder,
    // which the program must not create.
    r = run({fixture("pencil_line.json").string(), "--out", (dir_ / "no/such/folder/x.png").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
    // A valid file alone is not enough: with no place for the picture the run is refused like any
    // other wrong option.
    r = run({fixture("pencil_line.json").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--out PICTURE.png is required"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qvx
