// The bridge's checks and routing without a display: invoke key, window
// label, page origin and granted commands; reply envelopes; the injected
// script's embedded values; event delivery scripts; the main-thread queue
// and the task pool.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/command_list.hpp"
#include "base/app_context.hpp"
#include "base/commands/dispatcher.hpp"
#include "base/version.hpp"
#include "shell/bridge_script.hpp"
#include "shell/capability.hpp"
#include "shell/event_hub.hpp"
#include "shell/ipc.hpp"
#include "shell/main_thread.hpp"
#include "shell/menu.hpp"
#include "shell/task_pool.hpp"

using namespace quenk::shell;
using nlohmann::json;

namespace {

// What the reply callback left behind for one call. The defaults describe a call that was never
// answered, and count exists beside called so that a second reply shows up.
struct Settled {
  bool called = false;
  int count = 0;
  bool ok = false;
  std::string payload;
  std::string code;  // failures: the code's wire name
};

struct RoutedCall {
  std::string command, args, label;
};

// Puts a recording router in place of the real dispatcher, so a test can tell whether a message
// got past the bridge's checks. The router and the sidecar port are set through free functions and
// outlive a fixture object, hence the reset after each test.
class BridgeIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to agree with the port in kPage, or the calls meant to succeed would be refused for
    // their origin.
    set_sidecar_port(3030);  // our sidecar runs on 3030
    // Answers at once with a fixed JSON string, so a payload of "routed_" in quotes proves that
    // the reply came from here.
    set_app_command_router([this](std::string cmd, std::string args, std::string label, Reply reply) {
      routed_.push_back({cmd, args, label});
      reply(quenk::commands::Outcome::value(json("routed_")));
    });
  }
  void TearDown() override {
    // The router holds this fixture's this pointer and must be gone before the fixture is
    // destroyed.
    set_app_command_router(nullptr);
    set_sidecar_port(0);
  }

  // Sends one message and returns its reply. The callback writes to a local by reference, so the
  // router in use has to reply before handle_ipc_text returns; a later reply would write to a
  // variable that no longer exists.
  Settled call(const std::string& label, const std::string& page, const std::string& text) {
    Settled s;
    handle_ipc_text(label, page, text, [&s](quenk::commands::Outcome o) {
      s.called = true;
      ++s.count;
      s.ok = o.ok;
      s.code = o.code_name();
      s.payload = std::move(o.payload);
    });
    return s;
  }
  // Produces the JSON text a page would post, with the valid key unless a test passes another.
  // Cases that need a field left out build their JSON by hand.
  static std::string msg(const std::string& cmd, const json& args = json::object(),
                         const std::string& key = invoke_key()) {
    return json{{"key", key}, {"cmd", cmd}, {"args", args}}.dump();
  }
  std::vector<RoutedCall> routed_;
};

constexpr const char* kPage = "http://127.0.0.1:3030/";

}  // namespace

TEST_F(BridgeIpc, AllowedApplicationCommandReachesTheDispatcherWithItsArguments) {
  auto s = call("quenkdesk", kPage, msg("write_input", {{"sessionId", "a"}, {"data", "ls\n"}}));
  ASSERT_TRUE(s.called);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.payload, "\"routed_\"");
  ASSERT_EQ(routed_.size(), 1u);
  EXPECT_EQ(routed_[0].command, "write_input");
  // Compared as parsed JSON, so key order and spacing do not matter, while the newline in the data
  // must survive escaping.
  EXPECT_EQ(json::parse(routed_[0].args), (json{{"sessionId", "a"}, {"data", "ls\n"}}));
  EXPECT_EQ(routed_[0].label, "quenkdesk");
}

// The rows vary the key, window label, page, command or the text itself. They also separate a
// command that exists but is not granted (open_web_pane, not-allowed) from one that does not exist
// (no_such_command, unknown-command).
TEST_F(BridgeIpc, RefusedCallsNeverReachTheDispatcher) {
  struct Case {
    const char* name;
    std::string label, page, text;
    const char* error_part;
    const char* code;
  } cases[] = {
      {"no key", "quenkdesk", kPage, json{{"cmd", "quenk_sidecar_port"}}.dump(),
       "did not come from the desktop bridge", "not-allowed"},
      {"wrong key", "quenkdesk", kPage, msg("quenk_sidecar_port", json::object(), "0123"),
       "did not come from the desktop bridge", "not-allowed"},
      {"detached window", "solo-abc-1700000000000", kPage, msg("quenk_sidecar_port"),
       "not allowed in window solo-abc-1700000000000", "not-allowed"},
      {"web pane", "quenk-web-1", kPage, msg("quenk_sidecar_port"), "not allowed in window", "not-allowed"},
      {"foreign page", "quenkdesk", "https://example.com/", msg("quenk_sidecar_port"),
       "not allowed from origin", "not-allowed"},
      {"diagnostics page", "quenkdesk", "data:text/html;base64,AAAA", msg("quenk_sidecar_port"),
       "not allowed from origin", "not-allowed"},
      {"not granted", "quenkdesk", kPage, msg("open_web_pane"), "command open_web_pane not allowed",
       "not-allowed"},
      {"not granted shell command", "quenkdesk", kPage, msg("window.create", {{"url", "x"}}), "window.create",
       "not-allowed"},
      {"unknown", "quenkdesk", kPage, msg("no_such_command"), "command no_such_command not found",
       "unknown-command"},
      {"not json", "quenkdesk", kPage, "{oops", "invalid bridge message", "invalid-argument"},
      {"no command", "quenkdesk", kPage, json{{"key", invoke_key()}}.dump(), "invalid bridge message",
       "invalid-argument"},
  };
  for (const auto& c : cases) {
    auto s = call(c.label, c.page, c.text);
    ASSERT_TRUE(s.called) << c.name;
    // A refusal that answered and then carried on to another reply would count 2 here.
    EXPECT_EQ(s.count, 1) << c.name;
    EXPECT_FALSE(s.ok) << c.name;
    EXPECT_EQ(s.code, c.code) << c.name;
    EXPECT_NE(s.payload.find(c.error_part), std::string::npos) << c.name << ": " << s.payload;
  }
  EXPECT_TRUE(routed_.empty());
}

TEST_F(BridgeIpc, TheSameCommandIsAllowedFromOurSidecarsOriginAndTheAppSchemeOnly) {
  // Only the origin matters, so the path and query in these addresses make no difference.
  for (const char* page : {"http://127.0.0.1:3030/?solo=x", "quenkapp://localhost/index.html"}) {
    auto s = call("quenkdesk", page, msg("quenk_sidecar_port"));
    EXPECT_TRUE(s.ok) << page << ": " << s.payload;
  }
  // Another local server, whatever its port or name, gets nothing.
  for (const char* page : {"http://127.0.0.1:3031/", "http://localhost:3030/", "http://localhost:3050/"}) {
    auto s = call("quenkdesk", page, msg("quenk_sidecar_port"));
    EXPECT_FALSE(s.ok) << page;
    // rfind with position 0 is a starts-with test: the text must begin with this phrase, and the
    // origin that follows is left open.
    EXPECT_EQ(s.payload.rfind("command quenk_sidecar_port not allowed from origin ", 0), 0u) << s.payload;
  }
  auto s = call("main", kPage, msg("quenk_sidecar_port"));
  EXPECT_TRUE(s.ok) << s.payload;
}

TEST_F(BridgeIpc, ShellFamiliesAreAnsweredFromTheOneCommandTable) {
  quenk::AppContext ctx;
  // Both executors run their function inline, so the reply arrives before call() returns, as its
  // callback needs. The router set below refers to ctx and dispatcher, which are locals of this
  // test.
  quenk::commands::Dispatcher dispatcher(ctx, {[](auto fn) { fn(); }, [](auto fn) { fn(); }},
                                         quenk::commands::all_commands());
  set_app_command_router([&](std::string cmd, std::string args, std::string label, Reply reply) {
    dispatcher.invoke(std::move(cmd), std::move(args), std::move(label), std::move(reply));
  });
  auto s = call("quenkdesk", kPage, msg("app.version"));
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.payload, json(std::string(quenk::kVersion)).dump());
  // The same argument reader and texts as every other command.
  s = call("quenkdesk", kPage, msg("event.listen", json::object()));
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.code, "invalid-argument");
  EXPECT_EQ(s.payload, "invalid args `event` for command `event.listen`: missing required key event");
  s = call("quenkdesk", kPage, msg("event.emit_to", {{"target", "quenkdesk"}, {"event", 7}}));
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.payload,
            "invalid args `event` for command `event.emit_to`: invalid type: integer `7`, expected a string");
  // Granted commands without a body yet: one "not found" text for each.
  for (const char* name : {"menu.popup", "tray.new"}) {
    // These pass the permission check and fail only at lookup, so the code is unknown-command and
    // not not-allowed.
    s = call("quenkdesk", kPage, msg(name));
    EXPECT_FALSE(s.ok) << name;
    EXPECT_EQ(s.code, "unknown-command") << name;
    EXPECT_EQ(s.payload, "command " + std::string(name) + " not found");
  }
  // Without a router nothing is answered but "not found".
  set_app_command_router(nullptr);
  // The same message succeeded at the start of this test; only the missing router changes the
  // answer.
  s = call("quenkdesk", kPage, msg("app.version"));
  EXPECT_EQ(s.payload, "command app.version not found");
  EXPECT_EQ(s.code, "unknown-command");
  // Stays empty because the dispatcher replaced the fixture's recording router before the first
  // call.
  EXPECT_TRUE(routed_.empty());
}

TEST(BridgeEnvelope, CarriesTheValueOrTheErrorTextWithItsCode) {
  using quenk::base::ErrorCode;
  using quenk::commands::Outcome;
  EXPECT_EQ(json::parse(reply_envelope(Outcome::value(json{{"a", 1}}))),
            (json{{"ok", true}, {"value", {{"a", 1}}}}));
  // A null result still carries its value key; an envelope without the key would compare unequal.
  EXPECT_EQ(json::parse(reply_envelope(Outcome::null())), (json{{"ok", true}, {"value", nullptr}}));
  const struct {
    ErrorCode code;
    const char* wire;
  } codes[] = {{ErrorCode::not_found, "not-found"},
               {ErrorCode::rate_limited, "rate-limited"},
               {ErrorCode::unknown_command, "unknown-command"}};
  for (const auto& c : codes) {
    // The quotes inside the error text check that it is escaped as a JSON string, since raw
    // insertion would break the parse.
    EXPECT_EQ(json::parse(reply_envelope(Outcome::error(c.code, "Session not found \"x\""))),
              (json{{"ok", false}, {"error", "Session not found \"x\""}, {"code", c.wire}}));
  }
}

TEST(BridgeScript, EmbedsKeyAndLabelAsSafeLiterals) {
  const std::string key = make_invoke_key();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_NE(key, make_invoke_key());
  const std::string s =
      bridge_script(key, "solo-a</script>", {"quenkapp://localhost", "http://127.0.0.1:3031"});
  // The script's opening guard: it returns early unless the page's scheme, host and port match a
  // listed origin exactly.
  EXPECT_NE(s.find("[\"quenkapp://localhost\",\"http://127.0.0.1:3031\"].indexOf(location.protocol + '//' + "
                   "location.host) < 0) return;"),
            std::string::npos);
  EXPECT_NE(s.find("const KEY = \"" + key + "\";"), std::string::npos);
  EXPECT_NE(s.find("const LABEL = \"solo-a\\u003c/script>\";"), std::string::npos);
  EXPECT_EQ(s.find("__KEY__"), std::string::npos);
  EXPECT_EQ(s.find("__LABEL__"), std::string::npos);
  EXPECT_NE(s.find("messageHandlers"), std::string::npos);
  EXPECT_NE(s.find(kIpcHandlerName), std::string::npos);
}

TEST(BridgeScript, AllowListNamesOnlyOurHosts) {
  EXPECT_EQ(bridge_allow_list({"quenkapp://localhost", "http://127.0.0.1:3031"}),
            (std::vector<std::string>{"quenkapp://localhost/*", "http://127.0.0.1/*"}));
  EXPECT_EQ(bridge_allow_list({}), std::vector<std::string>{});
}

TEST(BridgeEvents, DispatchScriptBatchesEventsInOrder) {
  // Payloads go in as JSON values, not as quoted strings, each paired with its event name. The
  // leading && makes the script do nothing on a page that has not defined the dispatch function.
  const std::string s = dispatch_script(
      {{"pty-output", "{\"sessionId\":\"a\",\"data\":\"x\"}"}, {"pty-exit", "{\"sessionId\":\"a\"}"}});
  EXPECT_EQ(
      s,
      "window.__desktopBridgeDispatch&&window.__desktopBridgeDispatch([[\"pty-output\",{\"sessionId\":\"a\","
      "\"data\":\"x\"}],[\"pty-exit\",{\"sessionId\":\"a\"}]]);");
}

TEST(BridgeEvents, ListenersAreKeptPerWindow) {
  listen_event("quenkdesk", "pty-output");
  listen_event("quenkdesk", "pty-exit");
  EXPECT_TRUE(is_listening("quenkdesk", "pty-output"));
  EXPECT_FALSE(is_listening("solo-x", "pty-output"));
  // Removes one event only; pty-exit stays registered so that forget_event_listeners has something
  // left to drop.
  unlisten_event("quenkdesk", "pty-output");
  EXPECT_FALSE(is_listening("quenkdesk", "pty-output"));
  forget_event_listeners("quenkdesk");
  EXPECT_FALSE(is_listening("quenkdesk", "pty-exit"));
}

TEST(MainThreadQueue, RunsPostedWorkInOrderAcrossThreads) {
  mark_main_thread();
  // Clears work that earlier tests may have left queued, before anything is counted.
  drain_main_queue();
  // Needs no lock: the posted functions touch it only while this thread drains the queue. The
  // mutex guards done.
  std::vector<int> seen;
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  {
    TaskPool pool(3);
    for (int t = 0; t < 3; ++t) {
      pool.submit([&, t] {
        // t and i are captured by value because the function runs after both loops have moved on.
        // The number encodes its source: 2057 is item 57 of task 2.
        for (int i = 0; i < 100; ++i) post_main([&seen, t, i] { seen.push_back(t * 1000 + i); });
        // Counted after the posting loop, so done == 3 means that all 300 items are already
        // queued.
        std::lock_guard lk(mu);
        ++done;
        cv.notify_all();
      });
    }
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return done == 3; });
  }
  drain_main_queue();
  ASSERT_EQ(seen.size(), 300u);
  // Per posting thread, the order is kept.
  for (int t = 0; t < 3; ++t) {
    // Starts below the first item, 0. The strict comparison also catches a repeated item; how the
    // three tasks interleave is left open.
    int last = -1;
    for (int v : seen)
      if (v / 1000 == t) {
        EXPECT_GT(v % 1000, last);
        last = v % 1000;
      }
  }
  EXPECT_TRUE(on_main_thread());
}

TEST(TaskPool, AFailingTaskEndsAloneAndTheNextOnesRun) {
  // The failure writes a crash entry: keep it inside a temporary home.
  char tmpl[] = "/tmp/quenk-pool-test-XXXXXX";
  // mkdtemp overwrites the X characters in place, so the template must be a writable array;
  // afterwards it holds the new folder's path.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const char* old_home = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", tmpl, 1);
  std::atomic<int> ran{0};
  {
    // With a single worker the throwing task shares its thread with the next two, so a count of 2
    // shows that the thread outlived the exception.
    TaskPool pool(1);
    pool.submit([] { throw std::runtime_error("boom"); });
    pool.submit([&] { ++ran; });
    pool.submit([&] { ++ran; });
  }  // the destructor finishes the queue
  EXPECT_EQ(ran.load(), 2);
  // A HOME that was not set is removed again, not left as an empty string.
  if (old_home)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
  std::filesystem::remove_all(tmpl);
}

// Each string is a submenu title followed by its items, with --- for a separator. Whole lists are
// compared, so a changed order or label fails too.
TEST(AppMenu, LayoutHasTheFourSubmenus) {
  const std::vector<std::string> want = {
      "Quenkdesk: About Quenkdesk, ---, Quit",
      "Edit: Copy, Paste, Select All",
      "View: Fullscreen, Minimize, Maximize",
      "Window: Minimize, Close Window",
  };
  EXPECT_EQ(app_menu_layout(), want);
}
