/*
 * Wraps a command's handler so that the opt-in is checked at each call, not once at registration.
 */
#include "ai_tools/live_quota_commands.hpp"

#include "ai_tools/live_quota.hpp"

namespace quenk::ai_tools {

commands::Command gated_by_live_quota(commands::Command command) {
  // The old handler moves into the capture before the new one is assigned over it.
  command.handler = [inner = std::move(command.handler)](commands::CommandContext& cc,
                                                         const commands::Args& args) {
    if (auto refusal = live_quota_gate(ToolEnv::from_process())) return commands::Outcome::error(*refusal);
    return inner(cc, args);
  };
  return command;
}

}  // namespace quenk::ai_tools
