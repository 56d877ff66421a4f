#pragma once
// Reading the AI tools' files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenk::ai_tools {

// The whole file as text; nullopt with `error` (the system's text) set when
// it cannot be opened or read, or is not UTF-8. A folder is not readable text.
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string* error = nullptr);

// Whether the path's status can be read (stat(2), links followed).
bool status_readable(const std::filesystem::path& path);

}  // namespace quenk::ai_tools
