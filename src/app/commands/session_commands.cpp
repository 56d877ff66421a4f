// The terminal session commands, answered by the PtyManager.
#include "base/app_context.hpp"
#include "base/commands/command_table.hpp"
#include "pty_manager/pty_manager.hpp"
#include "pty_manager/utf8_stream.hpp"

namespace quenk::commands {

namespace {

// Registers the terminal session commands, each a thin step from named arguments to a PtyManager
// call and back to an Outcome. They share the one manager held by the app context, which manager()
// looks up on each call. It throws CommandFailure when there is none, so handlers use the
// reference without a check of their own. All of them run on the main thread.
pty::PtyManager& manager(CommandContext& cc) {
  if (!cc.app.pty)
    throw CommandFailure({base::ErrorCode::unavailable, "terminal sessions are not available"});
  return *cc.app.pty;
}

// Has the same signature as the from_error in error_outcome.hpp. Including that header here would
// make the unqualified calls below ambiguous.
Outcome from_error(const std::optional<base::Error>& error) { return Outcome::from(error); }

}  // namespace

void register_session_commands(CommandTable& table) {
  table.add({"create_session", RunOn::main, [](CommandContext& cc, const Args& a) {
               const uint16_t cols = a.u16("cols");
               const uint16_t rows = a.u16("rows");
               auto title = a.optional_text("title");
               auto made = manager(cc).create_session(cols, rows, std::move(title));
               if (!made) return Outcome::error(made.error);
               return Outcome::value(pty::to_json(*made.value));
             }});
  table.add({"write_input", RunOn::main, [](CommandContext& cc, const Args& a) {
               const std::string id = a.text("sessionId");
               const std::string data = a.text("data");
               const nlohmann::json* binary = a.optional_value("binary");
               // Only a JSON true selects binary input. A missing value, false, or another type
               // such as the number 1 sends data as text.
               if (binary && binary->is_boolean() && binary->get<bool>()) {
                 // In binary mode each character stands for one byte: U+00E9 arrives as the two
                 // UTF-8 bytes C3 A9 and is written as the single byte E9. A character above 255
                 // fits no byte, so the whole input is refused and nothing is written.
                 auto bytes = pty::bytes_from_code_points(data);
                 if (!bytes)
                   return Outcome::error(base::ErrorCode::invalid_argument,
                                         "binary input holds only characters 0-255");
                 return from_error(manager(cc).write_input(id, *bytes));
               }
               return from_error(manager(cc).write_input(id, data));
             }});
  table.add({"resize_session", RunOn::main, [](CommandContext& cc, const Args& a) {
               const std::string id = a.text("sessionId");
               const uint16_t cols = a.u16("cols");
               const uint16_t rows = a.u16("rows");
               return from_error(manager(cc).resize_session(id, cols, rows));
             }});
  table.add({"rename_session", RunOn::main, [](CommandContext& cc, const Args& a) {
               const std::string id = a.text("sessionId");
               std::string title = a.text("title");
               // Nothing the call may return is looked at, so the answer is null unless something
               // throws.
               manager(cc).rename_session(id, std::move(title));
               return Outcome::null();
             }});
  table.add({"close_session", RunOn::main, [](CommandContext& cc, const Args& a) {
               manager(cc).close_session(a.text("sessionId"));
               return Outcome::null();
             }});
  table.add({"list_sessions", RunOn::main, [](CommandContext& cc, const Args&) {
               // Starts as an explicit array so that having no sessions gives [] and not null.
               nlohmann::ordered_json list = nlohmann::ordered_json::array();
               for (const auto& info : manager(cc).list_sessions()) list.push_back(pty::to_json(info));
               return Outcome::value(list);
             }});
  table.add({"ack_pty_output", RunOn::main, [](CommandContext& cc, const Args& a) {
               const nlohmann::json& bytes = a.value("bytes");
               // Keeps the cast to size_t below from turning -1 into a huge count. A float such as
               // 3.0 is refused too, as is an unsigned number beyond the int64_t range, which
               // reads back as negative.
               if (!bytes.is_number_integer() || bytes.get<int64_t>() < 0)
                 a.fail("bytes", "a count of characters");
               manager(cc).ack_output(static_cast<std::size_t>(bytes.get<int64_t>()));
               return Outcome::null();
             }});
  table.add({"mark_session_dead", RunOn::main, [](CommandContext& cc, const Args& a) {
               manager(cc).mark_session_dead(a.text("sessionId"));
               return Outcome::null();
             }});
}

}  // namespace quenk::commands
