// The command table: one registration line per feature.
#include "app/commands/command_table.hpp"

namespace quenk::commands {

void register_sidecar_commands(CommandTable& table);
void register_session_commands(CommandTable& table);
void register_ai_tool_commands(CommandTable& table);

std::shared_ptr<const CommandTable> all_commands() {
  static const std::shared_ptr<const CommandTable> table = [] {
    auto t = std::make_shared<CommandTable>();
    register_sidecar_commands(*t);
    register_session_commands(*t);
    register_ai_tool_commands(*t);
    return t;
  }();
  return table;
}

}  // namespace quenk::commands
