/*
 * Finds resource files under a list of root folders and keeps decoded PNG images by file name. A
 * lookup runs from the name check through the roots in order to the first regular file; an image
 * is then decoded and stored for later calls. The roots set by hand and the image table share one
 * mutex, which is not held while folders are searched or a PNG is decoded.
 */
#include "platform/ui/Resources.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/Png.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace qvx::resources {

namespace {

std::mutex gMutex;
std::vector<std::filesystem::path> gRoots;
std::map<std::string, ImageRef> gImages;

std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty path tells roots() to leave out the folders derived from the executable.
    if (ec) return {};
    return exe.parent_path();
}

}  // namespace

// Returns a copy, so a caller can walk it while another thread replaces the list. For an
// executable /a/b/c/app the defaults are /a/b/c/resources, /a/b/resources and /a/resources,
// whether or not they exist.
std::vector<std::filesystem::path> roots() {
    {
        std::lock_guard lock(gMutex);
        if (!gRoots.empty()) return gRoots;
    }
    std::vector<std::filesystem::path> out;
    if (const char* env = std::getenv("QUORVIX_RESOURCES"); env && *env) out.emplace_back(env);
    const auto exe = executableFolder();
    if (!exe.empty()) {
        out.push_back(exe / "resources");
        out.push_back(exe.parent_path() / "resources");
        out.push_back(exe.parent_path().parent_path() / "resources");
    }
    return out;
}

void setRoots(std::vector<std::filesystem::path> r) {
    std::lock_guard lock(gMutex);
    gRoots = std::move(r);
    // Images found under the old roots must not answer for the new ones.
    gImages.clear();
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<std::filesystem::path> find(const std::string& folder, const std::string& name) {
    if (!isPlainName(name)) return std::nullopt;
    for (const auto& root : roots()) {
        const auto p = root / folder / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

ImageRef imageNamed(const std::string& name) {
    std::string file = name;
    // "pencil" and "pencil.png" share one cache entry. The test is case-sensitive: "A.PNG" becomes
    // "A.PNG.png".
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".png") != 0) file += ".png";
    {
        std::lock_guard lock(gMutex);
        if (auto it = gImages.find(file); it != gImages.end()) return it->second;
    }
    auto path = find("images", file);
    // Failures are not remembered, so a later call searches and logs again.
    if (!path) {
        logLine("image \"%s\" is not among the resources", file.c_str());
        return nullptr;
    }
    std::string error;
    ImageRef image = readPngFile(*path, &error);
    if (!image) {
        logLine("image \"%s\" could not be read: %s", file.c_str(), error.c_str());
        return nullptr;
    }
    std::lock_guard lock(gMutex);
    gImages[file] = image;
    return image;
}

void clearImageCache() {
    std::lock_guard lock(gMutex);
    gImages.clear();
}

}  // namespace qvx::resources
