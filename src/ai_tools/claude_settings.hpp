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
// replaced atomically (atomic_replace.hpp). Writers do not lose each other's
// changes: ours queue on an advisory lock (~/.quenk/claude-settings.lock),
// and the file is read again just before the replace; when another program
// changed it meanwhile, the change is applied afresh to its new contents.
// Any thread.
//
// The page edits only the keys its usage settings rows show, so the setters
// accept only those: a page script cannot point Claude Code elsewhere (for
// example through a base-URL variable) by writing other keys.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_tools/tool_env.hpp"
#include "base/result.hpp"

namespace quenk::ai_tools {

// Any JSON value, or the error.
using SettingsRead = base::Result<nlohmann::json>;

// The environment variable names claude_set_env accepts.
const std::vector<std::string>& claude_env_keys();
// The top-level names claude_set_top_string accepts.
const std::vector<std::string>& claude_top_string_keys();

// The settings the page shows, read from the file: claude_settings_view of
// its document ({} when the file's status cannot be read). Errors: "no home
// dir" (unavailable), the system's read error (its code from errno), or
// where the JSON reader stopped (invalid-data; json_error.hpp; an empty or
// blank file included).
SettingsRead claude_read_settings(const ToolEnv& env);

// The environment variable names the page reads from `env`: the ones it
// edits and the model and effort names it shows.
const std::vector<std::string>& claude_env_keys_shown();

// The members of a settings document the page uses, and nothing else: the
// file also holds credentials (an ANTHROPIC_AUTH_TOKEN or API key in `env`,
// an `apiKeyHelper` command), which stay out of the page and so out of its
// storage. Texts `model` and `effortLevel`; the text members `commit` and
// `pr` of `attribution`; of `env`, the names of claude_env_keys_shown()
// holding a text, number or boolean. {} for a document that is no object.
nlohmann::json claude_settings_view(const nlohmann::json& doc);

// Each returns the error, or none on success: invalid-argument for an empty
// key or one outside its list, invalid-data for a file that is no JSON
// object, or the failure to read, lock or write the file.
std::optional<base::Error> claude_set_env(const ToolEnv& env, const std::string& key,
                                          const std::optional<std::string>& value);
std::optional<base::Error> claude_set_top_string(const ToolEnv& env, const std::string& key,
                                                 const std::optional<std::string>& value);
std::optional<base::Error> claude_set_attribution(const ToolEnv& env, bool hide);

// The written form of a settings document (trailing line feed included).
std::string settings_text(const nlohmann::json& doc);

}  // namespace quenk::ai_tools
