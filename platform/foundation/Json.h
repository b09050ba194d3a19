#pragma once
// JSON documents (interface resources, strings, network weights) through nlohmann::json.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace qvx {

using Json = nlohmann::json;

// Parses a JSON file; nullopt (and a message in *error) when it is missing or malformed.
std::optional<Json> readJsonFile(const std::filesystem::path& path, std::string* error = nullptr);

// Parses text; nullopt (and a message in *error) when malformed. Never throws.
std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr);

}  // namespace qvx
