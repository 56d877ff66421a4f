#pragma once
// The answer of a command whose work gives an error text or nothing.
#include <optional>
#include <string>

#include "base/commands/command_table.hpp"

namespace quenk::commands {

inline Outcome from_error(const std::optional<std::string>& error) {
  return error ? Outcome::error(*error) : Outcome::null();
}

}  // namespace quenk::commands
