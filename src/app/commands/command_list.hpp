#pragma once
// Every command the page can invoke natively, and the granted names that
// have no command yet.
//
// To add a command: write its entry in the feature's register_* function
// (the form is in base/commands/command_table.hpp), call that function from
// all_commands() in command_list.cpp if it is a new one, grant the name in
// config/capability.json, and remove the name from commands_not_built().
// The command table test holds the table, the list and the capability
// together: every granted name is registered or on the list, never both.
#include <memory>
#include <span>
#include <string_view>

#include "base/commands/command_table.hpp"

namespace quenk::commands {

// Built once, shared.
std::shared_ptr<const CommandTable> all_commands();

// Granted names that the table does not hold yet; the page hears
// unknown_command_text() for them. Sorted.
std::span<const std::string_view> commands_not_built();

// Commands of the surface that the capability grants to no window: they
// are registered, and every page that invokes them is refused. Sorted.
std::span<const std::string_view> commands_withheld();

}  // namespace quenk::commands
