#pragma once
// The model and reasoning effort the Codex CLI is set to, from the top of
// ~/.codex/config.toml. Deliberately a line reader and not a TOML parser:
// only top-level lines before the first table header count, only double-
// quoted values, cut at the first "#" even inside the quotes.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai_tools/usage_context.hpp"

namespace quenk::ai_tools {

struct CodexConfig {
  std::optional<std::string> model;
  std::optional<std::string> effort;
};

// The quoted value of the rest of a line after its key, or nothing.
std::optional<std::string> parse_toml_string(std::string_view rest);

// The rules over a configuration file's text.
CodexConfig parse_codex_config(std::string_view text);

// Fails with "no home dir" (unavailable) or the system's error for an
// unreadable file; a missing file gives both fields empty.
base::Result<CodexConfig> codex_read_config(const std::optional<std::filesystem::path>& home);

// {"model": .., "effort": ..} in this order, null for a missing field.
nlohmann::ordered_json to_json(const CodexConfig& config);

}  // namespace quenk::ai_tools
