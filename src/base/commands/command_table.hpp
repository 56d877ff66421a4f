#pragma once
// The command table: every command the page can invoke natively, in one form.
//
// Registering a command (one entry, in the feature's register_* function,
// called from src/app/commands/command_list.cpp):
//
//   table.add({"write_input", RunOn::main, [](CommandContext& cc, const Args& a) {
//       const std::string id = a.text("sessionId");   // the argument record, read by key
//       const std::string data = a.text("data");
//       return Outcome::null();
//   }});
//
//   - name: the exact name the page invokes (application commands bare,
//     window-shell commands "<family>.<command>"); it must be granted in
//     config/capability.json to be reachable;
//   - thread: RunOn::main (one at a time, on the main thread) or RunOn::pool
//     (on the task pool; the answer still settles on the main thread);
//   - handler: reads its arguments through Args, in the order of its own
//     argument list; the first missing or mistyped one throws ArgumentError,
//     whose text names the key, the command and the reason, and the call is
//     rejected before any work starts (code invalid-argument). It returns an
//     Outcome (a failure is an Outcome::error of a base::Error, whose code the
//     page decides by), or, on the main
//     thread, takes cc.answer_later() and returns Outcome::later() to settle
//     once a callback fires (clipboard, D-Bus, network).
//
// A name the table does not hold is answered with unknown_command_text().
// A granted name without a command yet is listed in commands_not_built()
// (src/app/commands/command_list.cpp); registering it means removing it
// there, which a test holds against the capability.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quenk {
struct AppContext;
}

namespace quenk::commands {

class Dispatcher;

// A missing or mistyped argument: the call is rejected with code
// invalid-argument before any work starts.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure thrown from deep inside a handler (where returning it would
// thread it through every caller); the dispatcher answers with its error.
struct CommandFailure : std::runtime_error {
  explicit CommandFailure(base::Error e) : std::runtime_error(e.message), error(std::move(e)) {}
  base::Error error;
};

// Result of one command: ok with a JSON value (text), or an error (its code
// and text), or "later" when the handler took the answer with
// CommandContext::answer_later(). On failure `payload` is the error text.
struct Outcome {
  bool ok = true;
  std::string payload = "null";
  bool deferred = false;
  base::ErrorCode code = base::ErrorCode::internal;  // failures only

  static Outcome value(const nlohmann::ordered_json& v) { return {true, dump(v), false}; }
  static Outcome value(const nlohmann::json& v) { return {true, dump(v), false}; }
  static Outcome null() { return {true, "null", false}; }
  static Outcome error(base::Error e) { return {false, std::move(e.message), false, e.code}; }
  static Outcome error(base::ErrorCode code, std::string text) {
    return {false, std::move(text), false, code};
  }
  static Outcome later() { return {true, "", true}; }
  // Null without an error, else the error.
  static Outcome from(const std::optional<base::Error>& e) { return e ? error(*e) : null(); }

  // The wire name of the failure's code ("not-found"); empty on success.
  std::string_view code_name() const { return ok ? std::string_view() : base::code_name(code); }

  // JSON text; invalid UTF-8 in strings is replaced, never thrown on.
  template <class J>
  static std::string dump(const J& v) {
    return v.dump(-1, ' ', false, J::error_handler_t::replace);
  }
};

// The arguments of one call. The JSON text is parsed whole once, so a key
// repeated in the text counts once, with its last value. Text that is not a
// JSON object rejects at the first key a command reads.
class Args {
 public:
  Args(std::string command, std::string_view json_text);

  const std::string& command() const { return command_; }

  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  uint16_t u16(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  // A required value of any JSON type but null.
  const nlohmann::json& value(std::string_view key) const;
  // nullptr when absent or null.
  const nlohmann::json* optional_value(std::string_view key) const;
  // The whole argument object (null when the text was not a JSON object),
  // for commands whose arguments take more than one shape.
  const nlohmann::json& whole() const { return object_; }

  [[noreturn]] void fail(std::string_view key, std::string_view reason) const;

 private:
  const nlohmann::json* lookup(std::string_view key) const;
  std::string command_;
  nlohmann::json object_;
  bool is_object_ = false;
};

// Short description of a JSON value's type and content for rejection texts.
std::string describe_json(const nlohmann::json& v);

// A record inside an argument: either a JSON object (keys matched exactly,
// unknown keys ignored) or a JSON array of exactly the record's field values
// in declaration order. Errors name the argument key, the command, the record
// and the field.
class RecordReader {
 public:
  RecordReader(const Args& args, std::string_view key, std::string_view record_name,
               const nlohmann::json& value, std::vector<std::string> fields);

  // nullptr when the field is absent or null.
  const nlohmann::json* optional_field(std::string_view field) const;
  const nlohmann::json& field(std::string_view field) const;  // required, not null
  std::string text(std::string_view field) const;
  std::optional<std::string> optional_text(std::string_view field) const;
  double number(std::string_view field) const;  // integer or fraction
  std::optional<double> optional_number(std::string_view field) const;
  bool boolean(std::string_view field) const;

  [[noreturn]] void fail(std::string_view reason) const;

 private:
  const Args& args_;
  std::string key_, record_;
  const nlohmann::json& value_;
  std::vector<std::string> fields_;
};

enum class RunOn { main, pool };

// Settles one call exactly once, on the main thread, with its Outcome: ok
// with the result as JSON text ("null" for no value), or the error whose
// code and text the page's promise rejects with. A callable taking
// (bool ok, std::string payload) is accepted too, for observers that need
// only the text.
class Settle {
 public:
  Settle() = default;
  template <class F>
  requires std::is_invocable_v<F&, Outcome> Settle(F fn)
      : fn_(std::move(fn)) {}  // NOLINT: any answering callable converts
  template <class F>
  requires(!std::is_invocable_v<F&, Outcome> && std::is_invocable_v<F&, bool, std::string>)
      Settle(F fn)  // NOLINT
      : fn_([fn = std::move(fn)](Outcome o) mutable { fn(o.ok, std::move(o.payload)); }) {}

  void operator()(Outcome outcome) const { fn_(std::move(outcome)); }
  explicit operator bool() const { return static_cast<bool>(fn_); }

 private:
  std::function<void(Outcome)> fn_;
};

// Rejection text for a name the table does not hold: "command <name> not found".
std::string unknown_command_text(std::string_view command);
// The same text with its code, unknown-command.
base::Error unknown_command_error(std::string_view command);

struct CommandContext {
  CommandContext(AppContext& app_context, std::string label)
      : app(app_context), window_label(std::move(label)) {}

  AppContext& app;
  std::string window_label;
  // Main-thread commands only: hands the call's answer to the handler, which
  // then returns Outcome::later() and calls the Settle once, on the main
  // thread (calls after the first are ignored; an exception thrown before
  // answering rejects the call as usual). Throws std::logic_error on a pool
  // thread.
  Settle answer_later();

 private:
  friend class Dispatcher;
  Settle settle_;  // set by the dispatcher for main-thread calls
  bool answered_later_ = false;
};

using Handler = std::function<Outcome(CommandContext&, const Args&)>;

struct Command {
  std::string name;
  RunOn run = RunOn::main;
  Handler handler;
};

class CommandTable {
 public:
  // A second command of the same name replaces nothing: it is a programming
  // error and throws std::logic_error.
  void add(Command command);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace quenk::commands
