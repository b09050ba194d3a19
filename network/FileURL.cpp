/*
 * Parses a file URL or absolute path in one pass from left to right: scheme, host, query and
 * fragment, then percent escapes. Each stage strips its part from the view or refuses the text
 * with a reason, and only the path that is left gets decoded.
 */
#include "network/FileURL.h"

#include <cctype>

namespace qvx {
namespace {

// Lets a refusal be a single return statement; error may be null when the caller wants no reason.
std::optional<std::filesystem::path> refuse(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The scheme's length when the text starts with "scheme:", else 0.
size_t schemeLength(std::string_view text) {
    // A scheme starts with a letter, so "/a:b" gives 0 and is taken as a plain path, while
    // "file:/a" gives 4.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<std::filesystem::path> filePathFromURL(std::string_view url, std::string* error) {
    const std::string shown(url);
    if (url.find('\0') != std::string_view::npos)
        return refuse(error, "The URL holds a NUL byte.");
    const size_t scheme = schemeLength(url);
    if (scheme == 0) {
        if (url.empty() || url.front() != '/')
            return refuse(error, "\"" + shown + "\" is neither a file URL nor an absolute path.");
        return std::filesystem::path(std::string(url));
    }
    if (!equalsIgnoringCase(url.substr(0, scheme), "file"))
        return refuse(error, "\"" + shown + "\" is not a file URL.");

    std::string_view rest = url.substr(scheme + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost"))
            return refuse(error, "\"" + shown + "\" names a file on another host.");
        if (slash == std::string_view::npos)
            return refuse(error, "\"" + shown + "\" names no file.");
        rest.remove_prefix(slash);
    }
    // Cut before decoding, so an escaped "%3F" stays in the path as a question mark instead of
    // starting a query.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/')
        return refuse(error, "\"" + shown + "\" does not hold an absolute path.");

    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both digits must lie inside the text: in "/%4" the second is missing, so hi becomes -1,
        // lo follows it and the escape is refused.
        const int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(rest[i + 2]) : -1;
        if (lo < 0) return refuse(error, "\"" + shown + "\" holds a malformed % escape.");
        // "%20" gives 2 * 16 + 0 = 32, a space.
        const char decoded = static_cast<char>(hi * 16 + lo);
        if (decoded == '\0') return refuse(error, "\"" + shown + "\" holds an escaped NUL byte.");
        path.push_back(decoded);
        i += 2;
    }
    return std::filesystem::path(path);
}

} // namespace qvx
