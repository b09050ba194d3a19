// Turns the text of a file URL (or of a plain absolute path) into a file-system path. The text
// comes from outside the network, so anything that does not name a local file plainly is
// refused rather than guessed at.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvx {

// Accepts "file:///abs/path", "file://localhost/abs/path" and "file:/abs/path" (percent escapes
// decoded, a query or fragment dropped, as a URL's path reads), and plain absolute paths taken
// as they stand. Refuses other schemes, remote hosts, relative paths, NUL bytes and malformed
// escapes, answering nullopt with the reason in *error.
std::optional<std::filesystem::path> filePathFromURL(std::string_view url,
                                                     std::string* error = nullptr);

} // namespace qvx
