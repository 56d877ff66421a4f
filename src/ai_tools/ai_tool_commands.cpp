// The AI tool commands: CLI status, the live-quota opt-in, Claude Code
// settings and the shell start-up scan. Each reads the host through
// ToolEnv::from_process() at call time.
#include "ai_tools/claude_settings.hpp"
#include "ai_tools/cli_status.hpp"
#include "ai_tools/live_quota.hpp"
#include "ai_tools/shell_env_scan.hpp"
#include "base/commands/command_table.hpp"

namespace quenk::commands {

namespace {

using ai_tools::ToolEnv;

Outcome done(const std::optional<base::Error>& error) { return Outcome::from(error); }

}  // namespace

void register_ai_tool_commands(CommandTable& table) {
  // Runs on the task pool: the Ollama model listing may take up to its time
  // limit, and the window must keep repainting meanwhile.
  table.add({"quenk_cli_status", RunOn::pool, [](CommandContext&, const Args&) {
               return Outcome::value(ai_tools::quenk_cli_status(ToolEnv::from_process()));
             }});
  table.add({"usage_live_quota_enabled", RunOn::main, [](CommandContext&, const Args&) {
               return Outcome::value(
                   nlohmann::json(ai_tools::usage_live_quota_enabled(ToolEnv::from_process())));
             }});
  table.add({"claude_read_settings", RunOn::main, [](CommandContext&, const Args&) {
               auto read = ai_tools::claude_read_settings(ToolEnv::from_process());
               return read.value ? Outcome::value(*read.value) : Outcome::error(read.error);
             }});
  // The setters stay on the main thread: the page's changes land in the
  // order it made them (a switch turned on and off again ends off).
  table.add({"claude_set_env", RunOn::main, [](CommandContext&, const Args& a) {
               auto key = a.text("key");
               auto value = a.optional_text("value");
               return done(ai_tools::claude_set_env(ToolEnv::from_process(), key, value));
             }});
  table.add({"claude_set_top_string", RunOn::main, [](CommandContext&, const Args& a) {
               auto key = a.text("key");
               auto value = a.optional_text("value");
               return done(ai_tools::claude_set_top_string(ToolEnv::from_process(), key, value));
             }});
  table.add({"claude_set_attribution", RunOn::main, [](CommandContext&, const Args& a) {
               const bool hide = a.boolean("hide");
               return done(ai_tools::claude_set_attribution(ToolEnv::from_process(), hide));
             }});
  table.add({"shell_env_scan", RunOn::main, [](CommandContext&, const Args& a) {
               auto keys = a.text_list("keys");
               auto scan = ai_tools::shell_env_scan(ToolEnv::from_process(), keys);
               if (scan.error) return Outcome::error(*scan.error);
               return Outcome::value(nlohmann::json(scan.values));
             }});
}

}  // namespace quenk::commands
