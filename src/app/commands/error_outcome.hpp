#pragma once
// The answer of a command whose work gives an error or nothing.
#include <optional>

#include "base/commands/command_table.hpp"
#include "base/result.hpp"

namespace quenk::commands {

inline Outcome from_error(const std::optional<base::Error>& error) { return Outcome::from(error); }

// The answer of a command whose work gives a value or an error.
template <typename T, typename ToJson>
Outcome from_result(const base::Result<T>& r, ToJson to_json) {
  return r ? Outcome::value(to_json(*r)) : Outcome::error(r.error);
}

}  // namespace quenk::commands
