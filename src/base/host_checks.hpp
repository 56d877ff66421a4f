#pragma once
// Small checks on what the host hands us: text from the environment or the
// file system (used only when it is valid UTF-8), whether a path exists, and
// where our own executable lives.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenk::host {

bool valid_utf8(std::string_view text);

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_utf8(const char* name);

// stat() succeeds (symbolic links followed).
bool path_exists(const std::filesystem::path& path);
// stat() succeeds and names a regular file.
bool is_regular_file(const std::filesystem::path& path);

// The running executable (/proc/self/exe), when it can be read.
std::optional<std::filesystem::path> self_exe();

}  // namespace quenk::host
