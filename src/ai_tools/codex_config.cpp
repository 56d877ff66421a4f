/*
 * Picks two values out of the configuration text without building a document tree.
 * parse_codex_config trims each line, recognises a key by its prefix and hands the rest to
 * parse_toml_string, which rejects what is not a quoted assignment. A rejected line leaves its
 * field as it was, and of several accepted lines for one key the last wins.
 */
#include "ai_tools/codex_config.hpp"

#include "ai_tools/file_io.hpp"

namespace quenk::ai_tools {

namespace {

// Includes \r, so lines ending in CRLF parse like those ending in LF.
constexpr std::string_view kSpace = " \t\r\n\v\f";

std::string_view trim_start(std::string_view s) {
  auto b = s.find_first_not_of(kSpace);
  return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  auto e = s.find_last_not_of(kSpace);
  return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> parse_toml_string(std::string_view rest) {
  rest = trim_start(rest);
  // Also what turns away longer keys sharing a prefix: model_provider = "x" arrives here as
  // _provider = "x" and fails.
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  std::string_view value = trim(rest.substr(1));
  if (auto hash = value.find('#'); hash != std::string_view::npos) value = trim(value.substr(0, hash));
  // The size check stops a lone quote from serving as both ends. After the cut above, "a#b" has
  // become "a without its closing quote, so it gives nothing.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return std::string(value.substr(1, value.size() - 2));
  return std::nullopt;
}

CodexConfig parse_codex_config(std::string_view text) {
  CodexConfig c;
  size_t pos = 0;
  // pos may equal the size after a final line feed; that reads one empty line and ends.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    line = trim(line);
    if (starts_with(line, "[")) break;
    // Must come before the shorter "model", which would also match this key and leave effort
    // unset. 22 and 5 are the lengths of the two keys.
    if (starts_with(line, "model_reasoning_effort")) {
      if (auto v = parse_toml_string(line.substr(22))) c.effort = std::move(v);
    } else if (starts_with(line, "model")) {
      if (auto v = parse_toml_string(line.substr(5))) c.model = std::move(v);
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return c;
}

base::Result<CodexConfig> codex_read_config(const std::optional<std::filesystem::path>& home) {
  if (!home) return base::Error{base::ErrorCode::unavailable, "no home dir"};
  const auto path = *home / ".codex" / "config.toml";
  // Separates a missing file, which gives empty fields, from one that is there but fails to read,
  // which is an error.
  if (!status_readable(path)) return CodexConfig{};
  base::Error error;
  auto text = read_text_file(path, &error);
  if (!text) return error;
  return parse_codex_config(*text);
}

nlohmann::ordered_json to_json(const CodexConfig& config) {
  nlohmann::ordered_json j;
  j["model"] = config.model ? nlohmann::ordered_json(*config.model) : nlohmann::ordered_json(nullptr);
  j["effort"] = config.effort ? nlohmann::ordered_json(*config.effort) : nlohmann::ordered_json(nullptr);
  return j;
}

}  // namespace quenk::ai_tools
