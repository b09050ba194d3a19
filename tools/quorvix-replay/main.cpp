// quorvix-replay: replays a recorded stroke file through a new drawing and writes the drawing
// as a PNG, so a tool can be checked without a screen. See ReplayOptions.h for the command
// line and ReplayFile.h for the file.
//
// Exit status: 0 done; 2 a bad file or option, with one line on stderr naming it (and the JSON
// path of a bad value); 1 anything else that went wrong.

#include "ReplayDriver.h"
#include "ReplayFile.h"
#include "ReplayOptions.h"
#include "ThroughScreen.h"

#include "engine/model/Drawing.h"
#include "engine/model/DrawingArchive.h"
#include "engine/services/DeviceProfile.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/Png.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qvx;
using namespace qvx::replay;

constexpr int kBadInput = 2;
constexpr int kFailure = 1;

int badInput(const std::string& line) {
    std::fprintf(stderr, "quorvix-replay: %s\n", line.c_str());
    return kBadInput;
}

// The program's own QUORVIX_HOME for the run, unless the caller chose one: the drawing's files
// and the settings written by --set land there and go away with it.
class OwnHome {
public:
    // Sets path_ only for a folder made here, and the destructor deletes by it, so a folder the
    // caller chose is left in place.
    OwnHome() {
        const char* given = std::getenv("QUORVIX_HOME");
        if (given && *given) return;
        std::string pattern = (fs::temp_directory_path() / "quorvix-replay-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in pattern, so the folder's real path is
        // known only after the call.
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        ::setenv("QUORVIX_HOME", path_.c_str(), 1);
    }
    ~OwnHome() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    // Reads the environment rather than path_, so one test covers a caller's folder, a failed
    // mkdtemp and a failed setenv.
    bool failed() const {
        const char* home = std::getenv("QUORVIX_HOME");
        return !home || !*home;
    }

private:
    fs::path path_;
};

// The type parseSettingValue chose picks the setter, so "60" is stored as an integer and "60.5" as
// a double. A type added to SettingValue needs its own branch, as std::get in the last one throws
// for anything but a string.
void applySetting(const Setting& s) {
    UserDefaults& defaults = UserDefaults::standard();
    if (const bool* b = std::get_if<bool>(&s.value)) defaults.setBool(s.key, *b);
    else if (const long long* i = std::get_if<long long>(&s.value)) defaults.setInteger(s.key, *i);
    else if (const double* d = std::get_if<double>(&s.value)) defaults.setDouble(s.key, *d);
    else defaults.setString(s.key, std::get<std::string>(s.value));
}

// Checks the arguments, the replay file and the output's place before any replaying. The picture
// is written only after a successful run and the archive only after the picture, so an earlier
// failure leaves both files alone.
int runReplay(int argc, const char* const* argv) {
    OptionsResult parsed = parseArguments(argc, argv);
    if (!parsed.options) return badInput(parsed.error);
    const Options& options = *parsed.options;
    // Comes before the file is touched, since with --help its path may be empty.
    if (options.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    const std::string name = options.file.string();
    std::error_code ec;
    const auto size = fs::file_size(options.file, ec);
    // Tested before size, because file_size returns the largest possible value on an error, which
    // would be reported as a file too large.
    if (ec) return badInput(name + ": cannot be read (" + ec.message() + ")");
    if (size > kMaxFileBytes) return badInput(name + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MB");
    std::optional<Data> bytes = files::readFile(options.file);
    if (!bytes) return badInput(name + ": cannot be read");
    ParseResult file = parseReplayText(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!file.file) return badInput(name + ": " + file.error);

    const fs::path out = options.out;
    // A bare name such as "a.png" has an empty parent path, which is_directory would reject, so
    // the folder is checked only when one is given.
    if (out.has_parent_path() && !fs::is_directory(out.parent_path(), ec))
        return badInput("--out " + out.string() + ": no such folder");
    if (fs::is_directory(out, ec)) return badInput("--out " + out.string() + ": is a folder");

    // Made before the settings are written, as they go to QUORVIX_HOME, and declared before
    // drawing so that it is destroyed after it.
    OwnHome home;
    if (home.failed()) {
        std::fprintf(stderr, "quorvix-replay: could not make a temporary home folder\n");
        return kFailure;
    }

    // The option wins over the file's own device, and "tablet" is used when neither names one.
    const std::string device = options.device ? *options.device : file.file->device.value_or("tablet");
    setCurrentDeviceProfile(*DeviceProfile::named(device));
    for (const Setting& s : options.settings) applySetting(s);

    registerReplayTools();
    std::unique_ptr<Drawing> drawing;
    if (!options.load.empty()) {
        // Read only: a damaged or foreign file is refused and left as it is.
        const std::string archiveName = options.load.string();
        const auto archiveSize = fs::file_size(options.load, ec);
        if (ec) return badInput("--load " + archiveName + ": cannot be read (" + ec.message() + ")");
        if (archiveSize > kMaxFileBytes) return badInput("--load " + archiveName + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MB");
        std::string why;
        drawing = DrawingArchive::readDrawingFile(options.load, Drawing::archiveClasses(), &why);
        if (!drawing) return badInput("--load " + archiveName + ": not a drawing file (" + why + ")");
        // The new id goes to the drawing in memory; the loaded archive is not rewritten by this.
        if (!isUuidString(drawing->uuid())) drawing->setUuid(makeUuidString());
    } else {
        drawing = std::make_unique<Drawing>(makeUuidString());
    }
    drawing->setGetTransformBlock([] { return AffineTransform::identity(); });
    drawing->setOutputFrameSize(UtilClass::screenSizePotraitInPoints());

    int status = 0;
    {
        RunResult run;
        std::vector<std::string> notes;
        if (options.throughScreen) {
            ScreenReplay screen(*drawing, device, options.rate);
            run = screen.run(*file.file);
            // Copied, because the reference points into the ScreenReplay, which ends with this
            // block; its destructor also takes the canvas down before the drawing is flattened
            // below.
            notes = screen.notes();
        } else {
            ReplayDriver driver(*drawing, options.rate);
            run = driver.run(*file.file);
            notes = driver.notes();
        }
        // Printed for a failed run too; notes do not change the exit status.
        for (const std::string& note : notes) std::fprintf(stderr, "quorvix-replay: note: %s\n", note.c_str());
        if (!run.ok) status = badInput(name + ": " + run.error);
    }
    if (status == 0) {
        std::unique_ptr<BitmapContext> flat = drawing->getFlattenedImage(true, AffineTransform::identity());
        ImageRef image = flat ? flat->makeImage() : nullptr;
        // A null from either step above ends as an empty png, so the one test below covers all
        // three.
        std::optional<Data> png = image ? encodePng(*image) : std::nullopt;
        if (!png) {
            std::fprintf(stderr, "quorvix-replay: could not make the picture\n");
            status = kFailure;
        } else {
            std::string why;
            if (!files::writeAtomically(out, *png, &why))
                status = badInput("--out " + out.string() + ": cannot be written (" + why + ")");
        }
    }
    if (status == 0 && !options.save.empty()) {
        std::string why;
        std::shared_ptr<DrawingArchive> archive = DrawingArchive::snapshot(*drawing, /*copyPixels=*/false);
        if (!archive || !archive->writeToFile(options.save, /*requiresSecureCoding=*/false, &why))
            status = badInput("--save " + options.save.string() + ": cannot be written (" + why + ")");
    }
    // The drawing goes first, then the wait, and both come before home is destroyed on return:
    // background work still running then could be using the folder that its destructor removes.
    drawing.reset();
    waitForBackgroundWork();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Catching here makes the stack unwind, so OwnHome's destructor runs and its folder is
        // removed; an exception that leaves main need not unwind anything.
        return runReplay(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvix-replay: failed: %s\n", e.what());
        return kFailure;
    } catch (...) {
        std::fprintf(stderr, "quorvix-replay: failed\n");
        return kFailure;
    }
}
