#pragma once
// One error type for every failure the page can hear about: a stable code
// (the kind of failure, sent to the page as text such as "not-found") and
// the human text. The page decides by the code; the text is for people.
//
//   base::Result<Session> open(...);          // a value or an Error
//   if (!r) return r.error;                   // pass the failure on
//   std::optional<base::Error> save(...);     // nothing, or an Error
//
// A code names what went wrong, not where: a missing session and a missing
// file are both not_found. Add a code only when a caller decides
// differently on it.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quenk::base {

enum class ErrorCode {
  invalid_argument,   // the caller's arguments are missing, mistyped or out of range
  unknown_command,    // the command surface has no command of that name
  not_allowed,        // this window, origin or caller may not run the command at all
  not_found,          // the thing named does not exist (session, window, file, release)
  permission_denied,  // the system refused access to a file or folder
  io,                 // reading, writing or starting a program failed
  invalid_data,       // a file or an answer is not in the expected form
  unavailable,        // a part the call needs is not there (tray, clipboard, tool, sidecar)
  timeout,            // the time limit passed first
  network,            // no answer came (connection, name lookup, TLS)
  auth_missing,       // no stored sign-in to use
  auth_expired,       // the service refused the stored sign-in
  rate_limited,       // the service said: too many requests
  upstream,           // the service answered with another error status
  opt_in_required,    // the live-quota opt-in is off
  internal,           // a fault of the program itself
};

// The wire text of a code: "invalid-argument", "not-found", ...
std::string_view code_name(ErrorCode code);
// The code of a wire text; nullopt for a text that names none.
std::optional<ErrorCode> code_from_name(std::string_view name);

struct Error {
  ErrorCode code = ErrorCode::internal;
  std::string message;

  bool operator==(const Error&) const = default;
};

// "<code name>: <message>" (test output, log lines).
std::ostream& operator<<(std::ostream& os, const Error& e);

inline Error make_error(ErrorCode code, std::string message) { return Error{code, std::move(message)}; }

// The code of a failed system call's errno: not_found for a missing file or
// folder, permission_denied for a refusal, io for the rest.
ErrorCode code_for_errno(int err);
// An error of that errno with the given text (usually the system's own).
inline Error errno_error(int err, std::string message) {
  return Error{code_for_errno(err), std::move(message)};
}

// The same error with `prefix` put before its text ("parse auth.json: ...").
inline Error with_prefix(std::string_view prefix, Error e) {
  e.message.insert(0, prefix);
  return e;
}

// A value or an Error. `value` is set exactly when the call succeeded;
// `error` means something only when it did not.
template <typename T>
struct Result {
  std::optional<T> value;
  Error error;

  Result(T v) : value(std::move(v)) {}      // NOLINT: a value converts to its result
  Result(Error e) : error(std::move(e)) {}  // NOLINT: so does an error

  static Result ok(T v) { return Result(std::move(v)); }
  static Result fail(Error e) { return Result(std::move(e)); }
  static Result fail(ErrorCode code, std::string message) { return Result(Error{code, std::move(message)}); }

  bool has_value() const { return value.has_value(); }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value; }
  T& operator*() { return *value; }
  const T* operator->() const { return &*value; }
};

}  // namespace quenk::base
