#pragma once
// Reading the AI tools' files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quenk::ai_tools {

// The whole file as text; nullopt with `error` set when it cannot be opened
// or read (the system's text, its code from errno), or is not UTF-8
// (invalid-data). A folder is not readable text.
std::optional<std::string> read_text_file(const std::filesystem::path& path, base::Error* error = nullptr);

// Whether the path's status can be read (stat(2), links followed).
bool status_readable(const std::filesystem::path& path);

}  // namespace quenk::ai_tools
