/*
 * Collects chosen variables from the shell start-up files by reading them line by line. The
 * command entry first checks the requested names against a short fixed list, then hands over to
 * the scan, which fills one map across the files. Because that map is shared, the order in which
 * files are read decides which value remains. Unreadable files are passed over without an error;
 * only a refused name or a missing home folder sets one.
 */
#include "ai_tools/shell_env_scan.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

#include "base/host_checks.hpp"

namespace quenk::ai_tools {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An empty file gives an empty text rather than none: inserting nothing marks the output stream as
// failed, not `in`, which is the one tested.
std::optional<std::string> read_utf8(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string bytes = text.str();
  if (!host::valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

// The line export CLAUDE_EFFORT="high" # note, when that name is asked for, first leaves the value
// "high" # note, then "high" with its quotes, and stores the bare word high.
void scan_line(std::string_view line, const std::vector<std::string>& keys,
               std::map<std::string, std::string>& out) {
  line = trim(line);
  if (line.starts_with('#')) return;
  // Seven is the length of "export "; further spaces before the name go when the name is trimmed.
  if (line.starts_with("export ")) line.remove_prefix(7);
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view name = trim(line.substr(0, eq));
  if (std::find(keys.begin(), keys.end(), name) == keys.end()) return;
  std::string_view value = trim(line.substr(eq + 1));
  // Cut before the quotes are removed, because a trailing comment would otherwise hide the closing
  // quote.
  if (const size_t hash = value.find('#'); hash != std::string_view::npos)
    value = trim(value.substr(0, hash));
  // The size test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  } else if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    value = value.substr(1, value.size() - 2);
  }
  // Assignment, not insertion, lets a later line replace an earlier value. A line such as "NAME="
  // stores an empty text, which also replaces.
  out[std::string(name)] = std::string(value);
}

}  // namespace

ShellEnvScan scan_shell_startup_files(const ToolEnv& env, const std::vector<std::string>& keys) {
  ShellEnvScan result;
  if (!env.home) {
    result.error = base::Error{base::ErrorCode::unavailable, "no home dir"};
    return result;
  }
  for (const char* name : {".zshenv", ".zprofile", ".zshrc", ".bash_profile", ".bashrc", ".profile"}) {
    const auto text = read_utf8(*env.home / name);
    if (!text) continue;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      // When no line feed is left, `end` is npos and this takes the whole remainder as the last
      // line.
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      scan_line(line, keys, result.values);
    }
  }
  return result;
}

const std::vector<std::string>& shell_env_scan_keys() {
  static const std::vector<std::string> keys{"ANTHROPIC_MODEL", "CLAUDE_CODE_MODEL",
                                             "CLAUDE_CODE_EFFORT_LEVEL", "CLAUDE_EFFORT"};
  return keys;
}

ShellEnvScan shell_env_scan(const ToolEnv& env, const std::vector<std::string>& keys) {
  const auto& allowed = shell_env_scan_keys();
  // Names are all checked before any file is read, so one refused name fails the whole request.
  for (const auto& key : keys) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      std::string text = "shell_env_scan answers only ";
      for (size_t i = 0; i < allowed.size(); ++i) text += (i ? ", " : "") + allowed[i];
      return {{}, base::Error{base::ErrorCode::invalid_argument, text + "; refused name: " + key}};
    }
  }
  return scan_shell_startup_files(env, keys);
}

}  // namespace quenk::ai_tools
