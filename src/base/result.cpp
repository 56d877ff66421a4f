/*
 * Translates error codes to wire texts and back through one table, and sorts errno values into
 * codes. Both lookups scan kNames from the front, so one row serves both directions.
 */
#include "base/result.hpp"

#include <array>
#include <cerrno>
#include <ostream>

namespace quenk::base {

namespace {

struct Name {
  ErrorCode code;
  std::string_view text;
};

// The wire names; once sent to a page, a name never changes.
constexpr std::array kNames = {
    Name{ErrorCode::invalid_argument, "invalid-argument"},
    Name{ErrorCode::unknown_command, "unknown-command"},
    Name{ErrorCode::not_allowed, "not-allowed"},
    Name{ErrorCode::not_found, "not-found"},
    Name{ErrorCode::permission_denied, "permission-denied"},
    Name{ErrorCode::io, "io"},
    Name{ErrorCode::invalid_data, "invalid-data"},
    Name{ErrorCode::unavailable, "unavailable"},
    Name{ErrorCode::timeout, "timeout"},
    Name{ErrorCode::network, "network"},
    Name{ErrorCode::auth_missing, "auth-missing"},
    Name{ErrorCode::auth_expired, "auth-expired"},
    Name{ErrorCode::rate_limited, "rate-limited"},
    Name{ErrorCode::upstream, "upstream"},
    Name{ErrorCode::opt_in_required, "opt-in-required"},
    Name{ErrorCode::internal, "internal"},
};

}  // namespace

std::string_view code_name(ErrorCode code) {
  for (const auto& n : kNames)
    if (n.code == code) return n.text;
  // Reached only by a code without a row in kNames. Such a code leaves as "internal" and
  // code_from_name turns it into ErrorCode::internal, so a new enumerator needs its row.
  return "internal";
}

std::optional<ErrorCode> code_from_name(std::string_view name) {
  for (const auto& n : kNames)
    if (n.text == name) return n.code;
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& os, const Error& e) {
  return os << code_name(e.code) << ": " << e.message;
}

ErrorCode code_for_errno(int err) {
  switch (err) {
    // ENOTDIR means that a parent in the path is no folder, so the thing named cannot exist. A
    // full disk (ENOSPC) matches no case and becomes io.
    case ENOENT:
    case ENOTDIR:
      return ErrorCode::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::permission_denied;
    default:
      return ErrorCode::io;
  }
}

}  // namespace quenk::base
