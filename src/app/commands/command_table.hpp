#pragma once
// The command table and the argument reader that commands use.
//
// A feature registers its commands with one line in command_list.cpp; the
// dispatcher finds them by exact, case-sensitive name. Each command reads its
// arguments through Args, in the order of its own argument list; the first
// missing or mistyped one throws ArgumentError, whose text names the key, the
// command and the reason, and the call is rejected before any work starts.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quenk {
struct AppContext;
}

namespace quenk::commands {

struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Result of one command: ok with a JSON value (text), or an error text.
struct Outcome {
  bool ok = true;
  std::string payload = "null";

  static Outcome value(const nlohmann::ordered_json& v) { return {true, v.dump()}; }
  static Outcome value(const nlohmann::json& v) { return {true, v.dump()}; }
  static Outcome null() { return {true, "null"}; }
  static Outcome error(std::string text) { return {false, std::move(text)}; }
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

enum class RunOn { main, async };

struct CommandContext {
  AppContext& app;
  std::string window_label;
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

// Every command implemented so far (built once, shared).
std::shared_ptr<const CommandTable> all_commands();

}  // namespace quenk::commands
