#pragma once
// The model and effort Claude Code is using right now: from the command
// lines of running `claude` processes, else from the newest Claude Code
// session transcript under ~/.claude/projects. Only reads; never fails.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenk::ai_tools {

struct LiveModelState {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> source;  // "ps", "session" or none
};

// {"model", "effort", "source"} in this order, null for a missing field.
nlohmann::ordered_json to_json(const LiveModelState& state);

// Fills the missing fields from `ps -Ao command` output.
void read_process_lines(std::string_view ps_output, LiveModelState& state);
// Fills the missing fields from a transcript's text (its last 200 lines).
void read_transcript(std::string_view text, LiveModelState& state);

struct NewestFile {
  std::filesystem::path path;
  struct timespec mtime {};
};

// Walks `folder` (links not followed, four levels below it at most) and
// keeps in `best` the ".jsonl" file modified last (the first found on a tie).
void newest_jsonl(const std::filesystem::path& folder, std::optional<NewestFile>& best, int depth);

// `ps_program` is looked up on PATH when it holds no "/"; it gets a few
// seconds before it is stopped.
LiveModelState claude_live_state(const std::optional<std::filesystem::path>& home,
                                 const std::string& ps_program = "ps");

}  // namespace quenk::ai_tools
