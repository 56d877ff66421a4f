#pragma once
// Viewing and changing a few entries of Claude Code's settings file,
// ~/.claude/settings.json, which belongs to Claude Code.
//
// Setters run their checks in a fixed order: the argument, the home folder,
// the settings folder (created with its parents), then the document. A file
// holding text that is not JSON, or JSON that is not an object, is refused
// and left untouched with no backup. Before the first change of each UTC day
// an existing file is copied to ~/.claude/backups/settings.<date>.json
// (same permission bits; backup failures never stop the change). The
// document is then written pretty-printed (keys sorted by byte order at every
// level, two-space indent, non-ASCII as UTF-8, one trailing line feed) and
// replaced atomically (atomic_replace.hpp).
//
// The page edits only the keys its usage settings rows show, so the setters
// accept only those: a page script cannot point Claude Code elsewhere (for
// example through a base-URL variable) by writing other keys.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_tools/tool_env.hpp"

namespace quenk::ai_tools {

struct SettingsRead {
  std::optional<nlohmann::json> value;  // any JSON value; none on failure
  std::string error;
};

// The environment variable names claude_set_env accepts.
const std::vector<std::string>& claude_env_keys();
// The top-level names claude_set_top_string accepts.
const std::vector<std::string>& claude_top_string_keys();

// {} when the file's status cannot be read; the parsed value otherwise
// (whatever its kind). Errors: "no home dir", the system's read error text,
// or the JSON reader's text (an empty or blank file included).
SettingsRead claude_read_settings(const ToolEnv& env);

// Each returns the error text, or none on success.
std::optional<std::string> claude_set_env(const ToolEnv& env, const std::string& key,
                                          const std::optional<std::string>& value);
std::optional<std::string> claude_set_top_string(const ToolEnv& env, const std::string& key,
                                                 const std::optional<std::string>& value);
std::optional<std::string> claude_set_attribution(const ToolEnv& env, bool hide);

// The written form of a settings document (trailing line feed included).
std::string settings_text(const nlohmann::json& doc);

}  // namespace quenk::ai_tools
