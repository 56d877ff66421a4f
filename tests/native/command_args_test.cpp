// Argument reading and dispatch of the command surface.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/command_list.hpp"
#include "base/app_context.hpp"
#include "base/commands/command_table.hpp"
#include "base/commands/dispatcher.hpp"

using namespace quenk::commands;
using nlohmann::json;

namespace {

// One answer as text: "ok <value>" or "err <code> <text>".
std::string answer_text(const Outcome& o) {
  // The payload has two meanings: JSON text on success and a plain message on failure. A text
  // value therefore shows its quotes, as in ok "a".
  return o.ok ? "ok " + o.payload : "err " + std::string(o.code_name()) + " " + o.payload;
}

// Commands that read their arguments the way real commands do and answer
// with what they read.
std::shared_ptr<CommandTable> probe_table() {
  // Built anew for each caller. The order in which a probe reads its arguments is part of the
  // tests, because the first one that can't be read is the one named in the rejection.
  auto t = std::make_shared<CommandTable>();
  // Reads sessionId before cols. For {"cols":-5} both are wrong, and the rejection must speak of
  // the missing sessionId.
  t->add({"probe_resize", RunOn::main, [](CommandContext&, const Args& a) {
            json out;
            out["sessionId"] = a.text("sessionId");
            out["cols"] = a.u16("cols");
            out["rows"] = a.u16("rows");
            return Outcome::value(out);
          }});
  t->add({"probe_create", RunOn::main, [](CommandContext&, const Args& a) {
            json out;
            out["cols"] = a.u16("cols");
            out["rows"] = a.u16("rows");
            // Absent and null both come back as "no title" and are answered as null, while an
            // empty text is a title and stays "". A value of another type, such as 5, is still
            // refused and not treated as absent.
            auto title = a.optional_text("title");
            out["title"] = title ? json(*title) : json();
            return Outcome::value(out);
          }});
  t->add({"probe_misc", RunOn::main, [](CommandContext&, const Args& a) {
            json out;
            out["on"] = a.boolean("on");
            // A wrong element is reported by its position counted from zero: in ["A",2] it is
            // "element 1".
            out["keys"] = a.text_list("keys");
            return Outcome::value(out);
          }});
  t->add({"probe_records", RunOn::main, [](CommandContext&, const Args& a) {
            json out = json::array();
            const json& list = a.value("items");
            if (!list.is_array()) a.fail("items", "expected a sequence");
            for (const auto& item : list) {
              // An item may be an object or an array. The names given here are the fields in array
              // order, so ["b",42.5,"B"] is read as id, pct and label, and an array must have
              // exactly three elements. In an object the order is free and other keys are ignored.
              RecordReader r(a, "items", "Item", item, {"id", "pct", "label"});
              json rec;
              rec["id"] = r.text("id");
              // Optional in an object, where it may be absent or null; in an array its place still
              // has to be filled, because the length is checked.
              auto pct = r.optional_number("pct");
              rec["pct"] = pct ? json(*pct) : json();
              // For {"id":"a"} the id is read, pct is absent and allowed to be, and the rejection
              // comes here with "missing field `label`".
              rec["label"] = r.text("label");
              out.push_back(rec);
            }
            return Outcome::value(out);
          }});
  // Doesn't touch its arguments, so text that isn't JSON must not make it fail.
  t->add({"probe_none", RunOn::main, [](CommandContext&, const Args&) { return Outcome::null(); }});
  return t;
}

// One row of the table. When ok is true, value is compared and mention stays empty; when it is
// false, value is ignored and all of the mention texts must occur in the rejection.
struct ArgCase {
  const char* name;
  const char* command;
  const char* args_text;
  bool ok;
  const char* value;                 // expected JSON value when ok
  std::vector<const char*> mention;  // substrings of the rejection text
};

// Short names in test listings.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgumentTable : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentTable, ReadsOrRejects) {
  const ArgCase& c = GetParam();
  quenk::AppContext ctx;
  // The first function takes pool work and the second main-thread work. Both run it on the spot,
  // so the answer is there when invoke returns.
  Dispatcher d(ctx, Executor{[](auto fn) { fn(); }, [](auto fn) { fn(); }}, probe_table());
  bool settled = false, ok = false;
  std::string payload, code;
  // Writes to locals by reference, which works because the call settles before this body ends.
  d.invoke(c.command, c.args_text, "quenkdesk", [&](Outcome o) {
    settled = true;
    ok = o.ok;
    code = o.code_name();
    payload = std::move(o.payload);
  });
  // Without an answer the checks below would compare the initial values, and a case that expects a
  // rejection could look half right.
  ASSERT_TRUE(settled);
  ASSERT_EQ(ok, c.ok) << payload;
  if (c.ok) {
    // Compared as parsed JSON, so key order and spacing don't count. Numbers are compared by
    // value, so an expected 42.0 also accepts 42.
    EXPECT_EQ(json::parse(payload), json::parse(c.value));
  } else {
    EXPECT_EQ(code, "invalid-argument") << payload;
    // Looks for fragments and not the full sentence, so the wording around them may change while
    // the argument name and the reason must stay.
    for (const char* m : c.mention) EXPECT_NE(payload.find(m), std::string::npos) << m << " in " << payload;
  }
}

// Case names become part of the test names, so they must be unique and made of letters, digits and
// underscores. The number cases mark the edges of a 16-bit value: 0 and 65535 are read, while -1,
// 70000, 80.5, "80" and even 80.0 are refused, since a number written as a float isn't taken for
// an integer. Text that isn't JSON, or isn't an object, is reported under the first argument the
// command reads, here `cols`, and not as an error of the call as a whole.
INSTANTIATE_TEST_SUITE_P(
    Args, ArgumentTable,
    ::testing::Values(
        ArgCase{"object",
                "probe_resize",
                R"({"sessionId":"s","cols":80,"rows":24})",
                true,
                R"({"sessionId":"s","cols":80,"rows":24})",
                {}},
        ArgCase{"extra_key_ignored",
                "probe_resize",
                R"({"sessionId":"s","cols":80,"rows":24,"x":[1]})",
                true,
                R"({"sessionId":"s","cols":80,"rows":24})",
                {}},
        ArgCase{"repeated_key_last_wins",
                "probe_resize",
                R"({"sessionId":"s","cols":1,"rows":2,"cols":90})",
                true,
                R"({"sessionId":"s","cols":90,"rows":2})",
                {}},
        ArgCase{"u16_bounds",
                "probe_resize",
                R"({"sessionId":"","cols":0,"rows":65535})",
                true,
                R"({"sessionId":"","cols":0,"rows":65535})",
                {}},
        ArgCase{"fraction",
                "probe_resize",
                R"({"sessionId":"s","cols":80.5,"rows":24})",
                false,
                "",
                {"`cols`", "probe_resize", "floating point"}},
        ArgCase{"float_integral",
                "probe_resize",
                R"({"sessionId":"s","cols":80.0,"rows":24})",
                false,
                "",
                {"`cols`", "probe_resize"}},
        ArgCase{"negative",
                "probe_resize",
                R"({"sessionId":"s","cols":-1,"rows":24})",
                false,
                "",
                {"`cols`", "probe_resize", "-1"}},
        ArgCase{"too_large",
                "probe_resize",
                R"({"sessionId":"s","cols":70000,"rows":24})",
                false,
                "",
                {"`cols`", "probe_resize", "70000"}},
        ArgCase{"numeric_text",
                "probe_resize",
                R"({"sessionId":"s","cols":"80","rows":24})",
                false,
                "",
                {"`cols`", "probe_resize", "string"}},
        ArgCase{"missing_required",
                "probe_resize",
                R"({"sessionId":"s","rows":24})",
                false,
                "",
                {"`cols`", "probe_resize", "missing"}},
        ArgCase{"null_required",
                "probe_resize",
                R"({"sessionId":null,"cols":1,"rows":1})",
                false,
                "",
                {"`sessionId`", "probe_resize", "null"}},
        ArgCase{"first_bad_argument_named",
                "probe_resize",
                R"({"cols":-5})",
                false,
                "",
                {"`sessionId`", "missing"}},
        ArgCase{"optional_absent",
                "probe_create",
                R"({"cols":80,"rows":24})",
                true,
                R"({"cols":80,"rows":24,"title":null})",
                {}},
        ArgCase{"optional_null",
                "probe_create",
                R"({"cols":80,"rows":24,"title":null})",
                true,
                R"({"cols":80,"rows":24,"title":null})",
                {}},
        ArgCase{"optional_empty_text",
                "probe_create",
                R"({"cols":80,"rows":24,"title":""})",
                true,
                R"({"cols":80,"rows":24,"title":""})",
                {}},
        ArgCase{"optional_wrong_type",
                "probe_create",
                R"({"cols":80,"rows":24,"title":5})",
                false,
                "",
                {"`title`", "probe_create", "integer"}},
        ArgCase{"not_an_object",
                "probe_create",
                R"([80,24])",
                false,
                "",
                {"`cols`", "probe_create", "not a JSON object"}},
        ArgCase{"raw_bytes", "probe_create", "\x01\x02garbage", false, "", {"`cols`", "probe_create"}},
        ArgCase{"no_arguments_needed", "probe_none", "not json at all", true, "null", {}},
        ArgCase{"boolean_and_list",
                "probe_misc",
                R"({"on":true,"keys":["A","B"]})",
                true,
                R"({"on":true,"keys":["A","B"]})",
                {}},
        ArgCase{"boolean_as_number", "probe_misc", R"({"on":1,"keys":[]})", false, "", {"`on`", "boolean"}},
        ArgCase{"list_with_number",
                "probe_misc",
                R"({"on":false,"keys":["A",2]})",
                false,
                "",
                {"`keys`", "element 1"}},
        ArgCase{
            "record_object_and_array",
            "probe_records",
            R"({"items":[{"id":"a","pct":42,"label":"A","other":1},["b",42.5,"B"],{"id":"c","label":"C","pct":null}]})",
            true,
            R"([{"id":"a","pct":42.0,"label":"A"},{"id":"b","pct":42.5,"label":"B"},{"id":"c","pct":null,"label":"C"}])",
            {}},
        ArgCase{"record_array_too_short",
                "probe_records",
                R"({"items":[["b",1]]})",
                false,
                "",
                {"`items`", "struct Item with 3 elements"}},
        ArgCase{"record_array_too_long",
                "probe_records",
                R"({"items":[["b",1,"B",0]]})",
                false,
                "",
                {"`items`", "struct Item with 3 elements"}},
        ArgCase{"record_missing_field",
                "probe_records",
                R"({"items":[{"id":"a"}]})",
                false,
                "",
                {"`items`", "missing field `label`"}},
        ArgCase{"record_wrong_form",
                "probe_records",
                R"({"items":["a"]})",
                false,
                "",
                {"`items`", "struct Item"}}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// Uses the real command table. "resources.close" is refused here although the capability list
// grants it: a grant doesn't make a name registered with this dispatcher. The names differing in
// case show that the lookup is exact.
TEST(Dispatcher, UnknownAndUnregisteredNamesAreRejectedByName) {
  quenk::AppContext ctx;
  Dispatcher d(ctx, Executor{[](auto fn) { fn(); }, [](auto fn) { fn(); }}, all_commands());
  for (const char* name : {"nope", "Create_Session", "Detach_Tab", "resources.close"}) {
    std::string answer;
    // If the call were not settled, the text would stay empty and the comparison below would fail.
    d.invoke(name, "{}", "quenkdesk", [&](Outcome o) { answer = answer_text(o); });
    EXPECT_EQ(answer, "err unknown-command command " + std::string(name) + " not found");
    EXPECT_FALSE(d.is_registered(name));
  }
  // These are looked up and not invoked, since running them would start sessions or need a window.
  for (const char* name : {"create_session", "write_input", "resize_session", "rename_session",
                           "close_session", "list_sessions", "mark_session_dead", "quenk_sidecar_port",
                           "quenk_sidecar_ready", "detach_tab", "take_interactive_screenshot"}) {
    EXPECT_TRUE(d.is_registered(name)) << name;
  }
}

TEST(Dispatcher, SidecarPortAndReadinessFollowTheRecordedPort) {
  // Port 0 stands for "no sidecar", so it must give "0" and "false"; 3031 must give "3031" and
  // "true".
  for (uint16_t port : {uint16_t{0}, uint16_t{3031}}) {
    quenk::AppContext ctx;
    // Set on a fresh context before the calls, which read the port when they run.
    ctx.sidecar->port = port;
    Dispatcher d(ctx, Executor{[](auto fn) { fn(); }, [](auto fn) { fn(); }}, all_commands());
    std::string got_port, got_ready;
    // This form of callback gets a success flag and the payload in place of an Outcome. The flag
    // is ignored, because an error text would not equal the expected number or word.
    d.invoke("quenk_sidecar_port", "{}", "quenkdesk", [&](bool, std::string p) { got_port = p; });
    d.invoke("quenk_sidecar_ready", "{}", "quenkdesk", [&](bool, std::string p) { got_ready = p; });
    EXPECT_EQ(got_port, std::to_string(port));
    EXPECT_EQ(got_ready, port ? "true" : "false");
  }
}

// A main-thread command that is invoked while another one runs must wait until that one has
// returned and been answered. The executor here runs work at once, so the waiting has to come from
// the dispatcher itself; otherwise "inner:run" would stand between the start and the end of outer.
TEST(Dispatcher, MainCommandsAreQueuedNeverReentered) {
  quenk::AppContext ctx;
  auto table = std::make_shared<CommandTable>();
  std::vector<std::string> trace;
  // The handler needs the dispatcher, which in turn is built from the table holding the handler.
  // The pointer breaks this circle and has to be set before the first invoke.
  Dispatcher* self = nullptr;
  table->add({"outer", RunOn::main, [&](CommandContext&, const Args&) {
                trace.push_back("outer:start");
                // A nested main loop delivering another call while this one runs.
                self->invoke("inner", "{}", "quenkdesk", [&](bool ok, std::string) {
                  trace.push_back(ok ? "inner:settled" : "inner:failed");
                });
                trace.push_back("outer:end");
                return Outcome::null();
              }});
  table->add({"inner", RunOn::main, [&](CommandContext&, const Args&) {
                trace.push_back("inner:run");
                return Outcome::null();
              }});
  Dispatcher d(ctx, Executor{[](auto fn) { fn(); }, [](auto fn) { fn(); }}, table);
  self = &d;
  d.invoke("outer", "{}", "quenkdesk", [&](bool, std::string) { trace.push_back("outer:settled"); });
  // The order in full: outer runs to its end with inner merely queued, outer's caller gets the
  // answer, and then inner runs and settles, all before the one outside invoke returns.
  EXPECT_EQ(trace, (std::vector<std::string>{"outer:start", "outer:end", "outer:settled", "inner:run",
                                             "inner:settled"}));
}

// The test holds both queues itself and empties them by hand, so it can look at the state between
// the steps: dispatched, run on the pool, settled on the main thread.
TEST(Dispatcher, AsyncCommandsRunOnThePoolAndSettleOnTheMainThread) {
  quenk::AppContext ctx;
  auto table = std::make_shared<CommandTable>();
  // Written by the worker and read after join(), which makes the access ordered. The last task to
  // get past its argument sets it.
  std::thread::id ran_on;
  table->add({"slow", RunOn::pool, [&](CommandContext&, const Args& a) {
                ran_on = std::this_thread::get_id();
                return Outcome::value(json(a.text("name")));
              }});
  std::deque<std::function<void()>> pool, main_queue;
  Dispatcher d(ctx,
               Executor{[&](auto fn) { pool.push_back(std::move(fn)); },
                        [&](auto fn) { main_queue.push_back(std::move(fn)); }},
               table);
  std::vector<std::string> settled;
  d.invoke("slow", R"({"name":"a"})", "quenkdesk", [&](Outcome o) { settled.push_back(answer_text(o)); });
  // The wrong type is found when the handler reads the argument, so this call also goes through
  // the pool, and its rejection takes the same way back as a result.
  d.invoke("slow", R"({"name":7})", "quenkdesk", [&](Outcome o) { settled.push_back(answer_text(o)); });
  // Two waiting tasks, the bad call among them, show that arguments aren't checked while
  // dispatching.
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_TRUE(settled.empty());  // nothing runs inside the dispatch
  // The worker's tasks append to main_queue, so the test thread leaves that queue alone until the
  // join. The answers are delivered by emptying it on this thread.
  std::thread worker([&] {
    for (auto& task : pool) task();
  });
  worker.join();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(settled.empty());  // answers wait for the main thread
  for (auto& fn : main_queue) fn();
  ASSERT_EQ(settled.size(), 2u);
  // The answers keep the order of the calls, because both queues are emptied from front to back.
  EXPECT_EQ(settled[0], "ok \"a\"");
  EXPECT_EQ(settled[1].rfind("err invalid-argument invalid args `name` for command `slow`", 0), 0u)
      << settled[1];
}

TEST(Dispatcher, AFailingCommandRejectsOnlyItsOwnCall) {
  quenk::AppContext ctx;
  auto table = std::make_shared<CommandTable>();
  // The return type has to be written out: a lambda that does nothing but throw would be deduced
  // to return void.
  table->add({"boom", RunOn::main,
              [](CommandContext&, const Args&) -> Outcome { throw std::runtime_error("bad state"); }});
  table->add({"fine", RunOn::main, [](CommandContext&, const Args&) { return Outcome::value(json(1)); }});
  Dispatcher d(ctx, Executor{[](auto fn) { fn(); }, [](auto fn) { fn(); }}, table);
  std::vector<std::string> answers;
  d.invoke("boom", "{}", "quenkdesk", [&](Outcome o) { answers.push_back(answer_text(o)); });
  // Both commands run on the main thread, where calls wait while another one runs. If the
  // exception left the dispatcher busy, this call would stay queued and the next check would find
  // one answer instead of two.
  d.invoke("fine", "{}", "quenkdesk", [&](Outcome o) { answers.push_back(answer_text(o)); });
  ASSERT_EQ(answers.size(), 2u);
  // An exception is a fault of the program, not of the call.
  EXPECT_EQ(answers[0].rfind("err internal ", 0), 0u) << answers[0];
  EXPECT_NE(answers[0].find("bad state"), std::string::npos);
  EXPECT_EQ(answers[1], "ok 1");
}

}  // namespace

namespace {

// Main-thread commands that settle from a callback: exactly one answer,
// whoever gives it, and a pool command cannot take the answer.
TEST(Dispatcher, CommandsThatAnswerLaterSettleExactlyOnce) {
  quenk::AppContext ctx;
  auto table = std::make_shared<CommandTable>();
  // Keeps the callbacks beyond the handlers that took them, as a command waiting for an outside
  // event would. They are filled in call order: 0 belongs to later and 1 to took_then_threw.
  std::vector<Settle> held;
  table->add({"later", RunOn::main, [&](CommandContext& cc, const Args&) {
                // The two steps belong together: answer_later() hands over the right to answer,
                // and Outcome::later() tells the dispatcher not to settle when the handler
                // returns.
                held.push_back(cc.answer_later());
                return Outcome::later();
              }});
  table->add({"took_then_threw", RunOn::main, [&](CommandContext& cc, const Args&) -> Outcome {
                // Takes the callback and then throws. The dispatcher rejects the call at once, so
                // the callback in held is already spent when it is used below.
                held.push_back(cc.answer_later());
                throw std::runtime_error("bus gone");
              }});
  // Promises an answer without having taken the callback, so nobody could ever give one. The
  // dispatcher has to reject the call itself, or the caller would wait without end.
  table->add({"no_answer", RunOn::main, [](CommandContext&, const Args&) { return Outcome::later(); }});
  // Taking the callback isn't allowed on the pool; the call must come back as an internal failure
  // that names the command.
  table->add({"pool_later", RunOn::pool, [](CommandContext& cc, const Args&) {
                cc.answer_later();
                return Outcome::later();
              }});
  Dispatcher d(ctx, Executor{[](auto fn) { fn(); }, [](auto fn) { fn(); }}, table);
  std::map<std::string, std::vector<std::string>> answers;
  auto call = [&](const std::string& name) {
    // The name is captured by copy, because the callback for "later" runs after this lambda has
    // returned and its argument is gone. The map is captured by reference and outlives the calls.
    d.invoke(name, "{}", "quenkdesk", [&, name](Outcome o) { answers[name].push_back(answer_text(o)); });
  };
  for (const char* name : {"later", "took_then_threw", "no_answer", "pool_later"}) call(name);
  EXPECT_TRUE(answers["later"].empty());  // waits for its callback
  // Checked before indexing: pool_later and no_answer must not have added a callback.
  ASSERT_EQ(held.size(), 2u);
  held[0](Outcome::value(json("done")));
  held[0](Outcome::error(quenk::base::ErrorCode::io, "again"));  // a second answer is dropped
  held[1](Outcome::value(json("late")));                         // the call was already rejected
  // Comparing the whole list shows both that the first answer arrived and that the io error after
  // it was dropped.
  EXPECT_EQ(answers["later"], (std::vector<std::string>{"ok \"done\""}));
  // One entry means that the value sent through held[1] did not reach the caller after the
  // rejection; the next checks show that the entry is the exception's text and not "late".
  ASSERT_EQ(answers["took_then_threw"].size(), 1u);
  EXPECT_EQ(answers["took_then_threw"][0].rfind("err internal ", 0), 0u) << answers["took_then_threw"][0];
  EXPECT_NE(answers["took_then_threw"][0].find("bus gone"), std::string::npos);
  EXPECT_EQ(answers["no_answer"],
            (std::vector<std::string>{"err internal command no_answer gave no answer"}));
  ASSERT_EQ(answers["pool_later"].size(), 1u);
  EXPECT_EQ(answers["pool_later"][0].rfind("err internal command pool_later failed", 0), 0u)
      << answers["pool_later"][0];
}

}  // namespace
