/*
 * Resolves the app's folders from the environment and carries out reads, replacements, moves and
 * removals on files. Each folder function picks a root, builds a path on it and hands that to
 * ensured() to be created. Operations with an error parameter put their message there through
 * setError(), which accepts a null pointer from callers that don't want one. No state is kept
 * between calls.
 */
#include "platform/foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace qvx::files {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both come back as an empty string, so callers need one test.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path homeFolder() {
    std::string home = environment("HOME");
    return home.empty() ? fs::temp_directory_path() : fs::path(home);
}

// An XDG variable counts only when it holds an absolute path, as the XDG rules say.
fs::path xdgFolder(const char* variable, const char* fallbackUnderHome) {
    std::string value = environment(variable);
    // With XDG_CACHE_HOME=/data/c the answer is /data/c; with the relative value "c" it is .cache
    // under the home folder.
    if (!value.empty() && fs::path(value).is_absolute()) return fs::path(value);
    return homeFolder() / fallbackUnderHome;
}

// create_directories() leaves an existing folder alone, so the folder functions can call this
// every time.
fs::path ensured(fs::path folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure surfaces at the first write into it
    return folder;
}

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// Reads errno, so call it before any other library call that might change it.
std::string errnoText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

fs::path documentsDirectory() {
    std::string root = environment("QUORVIX_HOME");
    if (!root.empty()) return ensured(fs::path(root) / "Documents");
    return ensured(xdgFolder("XDG_DATA_HOME", ".local/share") / "quorvix" / "Documents");
}

fs::path cachesDirectory() {
    std::string root = environment("QUORVIX_HOME");
    if (!root.empty()) return ensured(fs::path(root) / "Caches");
    return ensured(xdgFolder("XDG_CACHE_HOME", ".cache") / "quorvix");
}

fs::path preferencesDirectory() {
    std::string root = environment("QUORVIX_HOME");
    if (!root.empty()) return ensured(fs::path(root) / "Preferences");
    return ensured(xdgFolder("XDG_CONFIG_HOME", ".config") / "quorvix");
}

bool writeAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, std::string* error) {
    // A path such as "notes/" has no file name and is refused along with the empty one.
    if (path.empty() || !path.has_filename()) {
        setError(error, "cannot write to an empty path");
        return false;
    }
    // The temporary must share the target's folder, since rename() cannot cross file systems. A
    // bare "a.txt" has no parent path, so "." stands in.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // For /d/a.json the template is /d/.a.json.XXXXXX. mkstemp() overwrites the X's in this
    // string, so afterwards it holds the real name that rename() and unlink() need.
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        setError(error, errnoText("cannot create a temporary file for", path));
        return false;
    }
    auto fail = [&](const std::string& what) {
        // The message is built first because close() and unlink() may change errno.
        setError(error, errnoText(what, path));
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    std::size_t written = 0;
    // write() may accept fewer bytes than asked: if 4 of 10 go out, the next call starts at offset
    // 4 with 6 left. Empty input skips the loop and produces an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // A signal arrived before anything was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file 0600; keep the mode of the file being replaced, else an ordinary
    // user file's.
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete contents.
    if (::fsync(fd) != 0) return fail("cannot flush");
    // This doesn't go through fail(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        setError(error, errnoText("cannot close", path));
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        setError(error, errnoText("cannot replace", path));
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // The new contents are already in place here, so failing to open the folder does not change
    // the result.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::optional<Data> readFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Data bytes;
    char buffer[65536];
    // The last, short read sets the stream's fail state but gcount() still counts its bytes: 70000
    // bytes arrive as 65536 and then 4464.
    while (in) {
        in.read(buffer, sizeof buffer);
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    // Reaching the end is normal; only bad() signals a real read error, and then the partial bytes
    // are dropped.
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool removeItem(const fs::path& path, std::string* error) {
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link whose target is gone can still be
    // removed.
    if (!fs::exists(fs::symlink_status(path, ec))) {
        setError(error, "no such item " + path.string());
        return false;
    }
    fs::remove_all(path, ec);
    if (ec) {
        setError(error, "cannot remove " + path.string() + ": " + ec.message());
        return false;
    }
    return true;
}

bool moveItem(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from, ec))) {
        setError(error, "no such item " + from.string());
        return false;
    }
    if (fs::exists(fs::symlink_status(to, ec))) {
        setError(error, "an item already exists at " + to.string());
        return false;
    }
    fs::rename(from, to, ec);
    if (!ec) return true;
    // A rename cannot cross file systems, so the item is copied, and the source is removed only
    // once the whole copy has succeeded.
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        fs::copy(from, to, fs::copy_options::recursive, ec);
        if (!ec) {
            fs::remove_all(from, ec);
            if (!ec) return true;
        }
    }
    setError(error, "cannot move " + from.string() + " to " + to.string() + ": " + ec.message());
    return false;
}

std::vector<std::string> contentsOfDirectory(const fs::path& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder sets ec at once and gives an empty list; an error midway ends the loop with
    // the names found so far.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void emptyDirectory(const fs::path& path) {
    std::error_code ec;
    // The names are collected before anything is removed, and a failure on one entry does not stop
    // the rest.
    for (const std::string& name : contentsOfDirectory(path)) fs::remove_all(path / name, ec);
}

}  // namespace qvx::files
