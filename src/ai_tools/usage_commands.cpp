// The commands over the Claude and Codex sign-ins: accounts, configuration,
// live model state, usage fetching and the Codex token refresh. The ones
// that touch a login token pass the live-quota gate first; the ones that
// wait on the network run on the task pool. The service endpoints are the
// compiled constants (a test harness may have set others at its start).
#include "ai_tools/claude_credentials.hpp"
#include "ai_tools/claude_live_state.hpp"
#include "ai_tools/codex_auth.hpp"
#include "ai_tools/codex_config.hpp"
#include "ai_tools/live_quota_commands.hpp"
#include "ai_tools/usage_fetch.hpp"
#include "base/commands/command_table.hpp"

namespace quenk::commands {

namespace {

using ai_tools::gated_by_live_quota;

ai_tools::UsageContext usage_context(const CommandContext&) { return ai_tools::process_usage_context(); }

template <typename T>
Outcome settle(const base::Result<T>& r) {
  return r.has_value() ? Outcome::value(*r.value) : Outcome::error(r.error);
}

}  // namespace

void register_usage_commands(CommandTable& table) {
  table.add(gated_by_live_quota({"claude_get_account", RunOn::main, [](CommandContext& cc, const Args&) {
                                   return settle(ai_tools::claude_get_account(usage_context(cc)));
                                 }}));
  table.add({"claude_live_state", RunOn::main, [](CommandContext&, const Args&) {
               return Outcome::value(
                   ai_tools::to_json(ai_tools::claude_live_state(ai_tools::ToolEnv::from_process().home)));
             }});
  table.add({"codex_read_config", RunOn::main, [](CommandContext&, const Args&) {
               auto r = ai_tools::codex_read_config(ai_tools::ToolEnv::from_process().home);
               return r.has_value() ? Outcome::value(ai_tools::to_json(*r.value)) : Outcome::error(r.error);
             }});
  table.add(gated_by_live_quota({"codex_refresh_token", RunOn::pool, [](CommandContext& cc, const Args&) {
                                   auto r = ai_tools::codex_refresh_token(usage_context(cc));
                                   return r.has_value() ? Outcome::value(nlohmann::json(true))
                                                        : Outcome::error(r.error);
                                 }}));
  table.add(gated_by_live_quota({"claude_get_usage", RunOn::pool, [](CommandContext& cc, const Args&) {
                                   return settle(ai_tools::claude_get_usage(usage_context(cc)));
                                 }}));
  table.add(gated_by_live_quota({"codex_get_usage", RunOn::pool, [](CommandContext& cc, const Args&) {
                                   return settle(ai_tools::fetch_codex_usage(usage_context(cc)));
                                 }}));
  table.add(gated_by_live_quota({"codex_get_account", RunOn::pool, [](CommandContext& cc, const Args&) {
                                   return settle(ai_tools::codex_get_account(usage_context(cc)));
                                 }}));
}

}  // namespace quenk::commands
