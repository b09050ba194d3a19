/*
 * Checks that the data is a PNG, picks the target folder, writes the file and reports the outcome
 * through the main loop. The folder comes from the first source that gives one: the environment
 * override, the XDG user folder file, then Pictures under the home folder. The path of the last
 * successful save is kept in one static shared by savePng and lastSaved.
 */
#include "platform/ui/PhotoAlbum.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ShareSheet.h"

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace qvx {

namespace fs = std::filesystem;

namespace {

fs::path& lastPath() {
    static fs::path p;
    return p;
}

fs::path home() {
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::path("/tmp");
}

// XDG_PICTURES_DIR from user-dirs.dirs: a line `XDG_PICTURES_DIR="$HOME/Pictures"`.
std::optional<fs::path> fromUserDirs() {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    const fs::path file = (cfg && *cfg ? fs::path(cfg) : home() / ".config") / "user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=\"";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.empty() || value.back() != '"') return std::nullopt;
        value.pop_back();
        // For "$HOME/Pictures", substr(6) gives "Pictures". The slash has to go, because appending
        // an absolute path with / would replace the home folder instead of extending it. A bare
        // "$HOME" has no slash to skip, hence the 5.
        if (value.rfind("$HOME", 0) == 0) return home() / fs::path(value.substr(value.size() > 5 ? 6 : 5));
        if (!value.empty() && value[0] == '/') return fs::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}

// Posting, even for an error found at once, means the caller's code after savePng is not
// interrupted by its own completion. An empty completion is skipped.
void answer(PhotoAlbum::Completion completion, std::optional<PhotoAlbumError> error) {
    if (completion) RunLoop::main().post([completion, error] { completion(error); });
}

}  // namespace

fs::path PhotoAlbum::picturesFolder() {
    if (const char* dir = std::getenv("QUORVIX_PICTURES_DIR"); dir && *dir) return fs::path(dir);
    if (auto p = fromUserDirs()) return *p;
    return home() / "Pictures";
}

fs::path PhotoAlbum::lastSaved() { return lastPath(); }

void PhotoAlbum::savePng(const Data& png, Completion completion) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is tested first so that the comparison cannot read past the end of short data.
    if (png.size() < 8 || !std::equal(sig, sig + 8, png.begin()))
        return answer(std::move(completion), PhotoAlbumError{-1, "The image is not a PNG image.", ""});
    const fs::path folder = picturesFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string error;
    const fs::path file = ShareSheet::freeName(folder, double(std::time(nullptr)), 0);
    // A folder that could not be made sets ec, and the write is then not tried.
    if (ec || !files::writeAtomically(file, png, &error)) {
        logLine("photo album: could not save into %s", folder.c_str());
        return answer(std::move(completion),
                      PhotoAlbumError{kPhotoAlbumNoPermission, "The image could not be saved to the Pictures folder.",
                                      "Make sure the folder " + folder.string() +
                                          " exists and can be written to, then try again."});
    }
    // Set after the write succeeded, so a failed save leaves the earlier path in place.
    lastPath() = file;
    answer(std::move(completion), std::nullopt);
}

}  // namespace qvx
