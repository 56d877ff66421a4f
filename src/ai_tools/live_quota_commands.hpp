#pragma once
// Registration help for commands that touch an AI CLI login token: the
// live-quota gate runs first, before the command reads its arguments, any
// file or the network, and on the thread the command runs on.
#include "base/commands/command_table.hpp"

namespace quenk::ai_tools {

// `command` with its handler behind the gate: with the opt-in off the call
// fails with the opt-in text and the handler never runs.
commands::Command gated_by_live_quota(commands::Command command);

}  // namespace quenk::ai_tools
