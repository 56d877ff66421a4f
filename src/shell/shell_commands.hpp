#pragma once
// The window shell's own commands ("<family>.<command>", see bridge.md):
// registered into the one command table like every other command, and run
// for the calling window (CommandContext::window_label) on the main thread.
#include "base/commands/command_table.hpp"

namespace quenk::shell {

void register_shell_commands(commands::CommandTable& table);

}  // namespace quenk::shell
