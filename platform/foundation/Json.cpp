/*
 * Turns text or a whole file into a Json value, reporting bad input through an empty optional and
 * a message instead of an exception.
 */
#include "platform/foundation/Json.h"

#include "platform/foundation/Files.h"

namespace qvx {

std::optional<Json> parseJson(std::string_view text, std::string* error) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions off, the parser marks malformed input by returning a discarded value.
    if (value.is_discarded()) {
        if (error) *error = "malformed JSON";
        return std::nullopt;
    }
    return value;
}

std::optional<Json> readJsonFile(const std::filesystem::path& path, std::string* error) {
    auto bytes = files::readFile(path);
    if (!bytes) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    // Kept locally so that the file's path can be added before the caller sees it.
    std::string message;
    auto value = parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                           &message);
    if (!value && error) *error = message + " in " + path.string();
    return value;
}

}  // namespace qvx
