/*
 * Reads the JSON arguments of a page call, words the rejection when one does not fit, and holds
 * the commands by name. A handler asks Args for one key at a time, and nested records go through
 * RecordReader, which reports through the Args it was built from. A misfit is thrown as
 * ArgumentError from Args::fail, so a getter that returns has checked its value. Nothing is
 * validated up front: a key that a handler doesn't read is never examined. CommandContext and
 * CommandTable are the parts the dispatcher works with, one for deferred answers and the other for
 * lookup.
 */
#include "base/commands/command_table.hpp"

#include <limits>

namespace quenk::commands {

using nlohmann::json;

namespace {

// Key "port" of command "open" with reason "missing required key port" gives: invalid args `port`
// for command `open`: missing required key port.
std::string rejection(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// The number 5 where text is wanted reads: invalid type: integer `5`, expected a string.
std::string expected(const json& v, std::string_view what) {
  return "invalid type: " + describe_json(v) + ", expected " + std::string(what);
}

}  // namespace

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // The limit counts bytes, not characters, and keeps long input out of the message: 40 bytes
      // are quoted in full, 41 become "string of 41 bytes".
      if (s.size() <= 40) return "string " + v.dump();
      return "string of " + std::to_string(s.size()) + " bytes";
    }
    case json::value_t::array:
      return "a sequence";
    case json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

// Bad JSON doesn't throw here. It leaves is_object_ false, and lookup() rejects at the first key
// read, so a command that reads no arguments still runs.
Args::Args(std::string command, std::string_view json_text) : command_(std::move(command)) {
  // Parsed whole: the parser keeps the last value of a repeated key.
  json parsed = json::parse(json_text.begin(), json_text.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    object_ = std::move(parsed);
    is_object_ = true;
  }
}

void Args::fail(std::string_view key, std::string_view reason) const {
  throw ArgumentError(rejection(key, command_, reason));
}

// Returns nullptr only for an absent key; a JSON null comes back as a pointer to that null, and
// callers decide what it means. The pointer refers into object_, so it must not outlive this Args.
const json* Args::lookup(std::string_view key) const {
  if (!is_object_) fail(key, "the arguments are not a JSON object");
  auto it = object_.find(key);
  if (it == object_.end()) return nullptr;
  return &*it;
}

const json& Args::value(std::string_view key) const {
  const json* v = lookup(key);
  if (!v) fail(key, "missing required key " + std::string(key));
  if (v->is_null()) fail(key, expected(*v, "a value"));
  return *v;
}

const json* Args::optional_value(std::string_view key) const {
  const json* v = lookup(key);
  if (!v || v->is_null()) return nullptr;
  return v;
}

// A null is not treated as absent here: it fails the type check and is reported as "invalid type:
// null, expected a string".
std::string Args::text(std::string_view key) const {
  const json* v = lookup(key);
  if (!v) fail(key, "missing required key " + std::string(key));
  if (!v->is_string()) fail(key, expected(*v, "a string"));
  return v->get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
  const json* v = optional_value(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, expected(*v, "a string"));
  return v->get<std::string>();
}

uint16_t Args::u16(std::string_view key) const {
  const json* v = lookup(key);
  if (!v) fail(key, "missing required key " + std::string(key));
  constexpr auto largest = std::numeric_limits<uint16_t>::max();
  // The parser stores integers without a minus sign as unsigned, so 65535 passes and 65536 fails
  // on range. A value such as 80.0 is a float and falls through to the type error at the end.
  if (v->is_number_unsigned()) {
    const auto n = v->get<uint64_t>();
    if (n <= largest) return static_cast<uint16_t>(n);
    fail(key, "invalid value: " + describe_json(*v) + ", expected an integer from 0 to 65535");
  }
  if (v->is_number_integer()) {  // signed, so negative here
    fail(key, "invalid value: " + describe_json(*v) + ", expected an integer from 0 to 65535");
  }
  fail(key, expected(*v, "an integer from 0 to 65535"));
}

bool Args::boolean(std::string_view key) const {
  const json* v = lookup(key);
  if (!v) fail(key, "missing required key " + std::string(key));
  if (!v->is_boolean()) fail(key, expected(*v, "a boolean"));
  return v->get<bool>();
}

// One element of the wrong type rejects the whole list and is named by its index from 0; an empty
// array gives an empty list.
std::vector<std::string> Args::text_list(std::string_view key) const {
  const json* v = lookup(key);
  if (!v) fail(key, "missing required key " + std::string(key));
  if (!v->is_array()) fail(key, expected(*v, "a sequence of strings"));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    const json& item = (*v)[i];
    if (!item.is_string()) {
      fail(key, "element " + std::to_string(i) + ": " + expected(item, "a string"));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Keeps references to `args` and `value`, so both must outlive the reader. The order of `fields`
// gives array records their meaning: with fields cols and rows, [80, 24] yields 24 for rows.
RecordReader::RecordReader(const Args& args, std::string_view key, std::string_view record_name,
                           const json& value, std::vector<std::string> fields)
    : args_(args), key_(key), record_(record_name), value_(value), fields_(std::move(fields)) {
  if (value_.is_object()) return;
  if (value_.is_array()) {
    // Equal lengths are what let optional_field() index the array by field position without a
    // bounds check.
    if (value_.size() != fields_.size()) {
      fail("invalid length " + std::to_string(value_.size()) + ", expected struct " + record_ + " with " +
           std::to_string(fields_.size()) + " elements");
    }
    return;
  }
  fail(expected(value_, "struct " + record_));
}

void RecordReader::fail(std::string_view reason) const { args_.fail(key_, reason); }

const json* RecordReader::optional_field(std::string_view field) const {
  const json* v = nullptr;
  if (value_.is_object()) {
    auto it = value_.find(field);
    if (it != value_.end()) v = &*it;
  } else {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == field) v = &value_[i];
    }
  }
  if (!v || v->is_null()) return nullptr;
  return v;
}

// fail() throws, so the dereference at the end is reached only with a value that is neither absent
// nor null.
const json& RecordReader::field(std::string_view field) const {
  const json* v = optional_field(field);
  if (!v) {
    // Absent and null are told apart only for the message.
    bool present = value_.is_array() || (value_.is_object() && value_.find(field) != value_.end());
    if (present) fail("field `" + std::string(field) + "` of struct " + record_ + ": invalid type: null");
    fail("missing field `" + std::string(field) + "` of struct " + record_);
  }
  return *v;
}

std::string RecordReader::text(std::string_view f) const {
  const json& v = field(f);
  if (!v.is_string())
    fail("field `" + std::string(f) + "` of struct " + record_ + ": " + expected(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> RecordReader::optional_text(std::string_view f) const {
  const json* v = optional_field(f);
  if (!v) return std::nullopt;
  if (!v->is_string())
    fail("field `" + std::string(f) + "` of struct " + record_ + ": " + expected(*v, "a string"));
  return v->get<std::string>();
}

// Integers are accepted and converted, so 3 comes back as 3.0.
double RecordReader::number(std::string_view f) const {
  const json& v = field(f);
  if (!v.is_number())
    fail("field `" + std::string(f) + "` of struct " + record_ + ": " + expected(v, "a number"));
  return v.get<double>();
}

std::optional<double> RecordReader::optional_number(std::string_view f) const {
  const json* v = optional_field(f);
  if (!v) return std::nullopt;
  if (!v->is_number())
    fail("field `" + std::string(f) + "` of struct " + record_ + ": " + expected(*v, "a number"));
  return v->get<double>();
}

bool RecordReader::boolean(std::string_view f) const {
  const json& v = field(f);
  if (!v.is_boolean())
    fail("field `" + std::string(f) + "` of struct " + record_ + ": " + expected(v, "a boolean"));
  return v.get<bool>();
}

std::string unknown_command_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

base::Error unknown_command_error(std::string_view command) {
  return {base::ErrorCode::unknown_command, unknown_command_text(command)};
}

// settle_ is empty unless the dispatcher filled it, which it does for main-thread calls only. The
// flag lets the dispatcher tell a deferred Outcome whose Settle was taken from one that nobody
// would answer.
Settle CommandContext::answer_later() {
  if (!settle_) throw std::logic_error("only a main-thread command can answer later");
  answered_later_ = true;
  return settle_;
}

void CommandTable::add(Command command) {
  if (commands_.count(command.name)) throw std::logic_error("command registered twice: " + command.name);
  // The key needs its own copy of the name, because the command holding it is moved into the map
  // too.
  std::string name = command.name;
  commands_.emplace(std::move(name), std::move(command));
}

// Looks up by string_view without building a string, thanks to the map's transparent comparator.
// The pointer stays valid while the table lives, since adding entries doesn't move existing ones.
const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

// The names come out in sorted order, not in order of registration.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

}  // namespace quenk::commands
