#pragma once
// Reading the AI tools' files and replacing one of them safely.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenk::ai {

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

// The whole file as text; nullopt with `error` (the system's text) set when
// it cannot be opened or read, or is not UTF-8. A folder is not readable text.
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string* error = nullptr);

// Whether the path's status can be read (stat(2), links followed).
bool status_readable(const std::filesystem::path& path);

// Where an atomic replacement failed.
enum class ReplaceStep { none, write_temp, rename };

struct ReplaceResult {
  ReplaceStep failed = ReplaceStep::none;
  std::string error;  // the system's text
  bool ok() const { return failed == ReplaceStep::none; }
};

// Replaces `target` by `bytes` through `temp` in the same folder: the temp
// file is created or truncated, given `mode` before any byte is written,
// written whole and synced, then renamed over the target (and the folder
// synced). A failure before the rename leaves the target untouched.
ReplaceResult replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                                      const std::string& bytes, unsigned mode);

}  // namespace quenk::ai
