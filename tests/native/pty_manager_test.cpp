// Terminal sessions on real pseudo-terminals, driven directly. The test
// thread plays the main thread: the manager posts its event deliveries to a
// queue that the test pumps.
#include "pty_manager/pty_manager.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pty_manager/output_flow.hpp"
#include "startup_test_support.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using quenk::pty::PtyManager;
using quenk::pty::PtyOptions;
using quenk::testing::ScopedEnv;
using quenk::testing::TempDir;

namespace {

// Generous limit so a broken session fails the test instead of hanging it.
constexpr auto kPatience = 30s;

class MainQueue {
 public:
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  // Runs posted work until `done` holds; false when patience runs out.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Short waits: some conditions (a reaped process) post nothing.
        if (!cv_.wait_for(lock, 20ms, [&] { return !queue_.empty(); })) continue;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

struct Event {
  std::string name;
  std::string session;
  std::string data;
};

class PtySessions : public ::testing::Test {
 protected:
  void TearDown() override { manager_.reset(); }

  PtyManager& make(PtyOptions opts = {}) {
    // Reader threads may outlive the test; the queue they post to stays.
    opts.post_main = [queue = main_](std::function<void()> fn) { queue->post(std::move(fn)); };
    manager_ = std::make_unique<PtyManager>(std::move(opts));
    manager_->set_event_sink([this](std::string_view name, const json& payload) {
      events_.push_back({std::string(name), payload.at("sessionId").get<std::string>(),
                         payload.contains("data") ? payload["data"].get<std::string>() : ""});
    });
    return *manager_;
  }

  std::string create(std::optional<std::string> title = std::nullopt) {
    auto made = manager_->create_session(80, 24, std::move(title));
    EXPECT_TRUE(made.has_value()) << made.error;
    return made.has_value() ? made.value->id : "";
  }

  std::string output_of(const std::string& id) const {
    std::string all;
    for (const auto& e : events_) {
      if (e.session == id && e.name == "pty-output") all += e.data;
    }
    return all;
  }
  bool exited(const std::string& id) const {
    for (const auto& e : events_) {
      if (e.session == id && e.name == "pty-exit") return true;
    }
    return false;
  }
  bool wait_output(const std::string& id, const std::string& needle) {
    return main_->pump_until([&] { return output_of(id).find(needle) != std::string::npos; });
  }
  bool wait_exit(const std::string& id) {
    return main_->pump_until([&] { return exited(id); });
  }
  bool wait_gone(pid_t pid) {
    return main_->pump_until([&] { return ::kill(pid, 0) != 0; });
  }
  void expect_exit_is_last_and_single(const std::string& id) {
    int exits = 0;
    bool after_exit = false;
    for (const auto& e : events_) {
      if (e.session != id) continue;
      if (exits > 0) after_exit = true;
      if (e.name == "pty-exit") ++exits;
    }
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(after_exit);
  }

  TempDir home_;
  ScopedEnv env_home_{"HOME", home_.path().string()};
  ScopedEnv env_shell_{"SHELL", "/bin/sh"};
  ScopedEnv env_no_login_{"QUENK_NO_LOGIN_SHELL", "1"};
  ScopedEnv env_no_color_{"NO_COLOR", "1"};
  ScopedEnv env_term_{"TERM", "dumb"};
  ScopedEnv env_env_{"ENV", std::nullopt};
  std::shared_ptr<MainQueue> main_ = std::make_shared<MainQueue>();
  std::unique_ptr<PtyManager> manager_;
  std::vector<Event> events_;
};

TEST_F(PtySessions, ShellRunsInHomeWithPreparedEnvironment) {
  auto& m = make();
  const std::string id = create();
  ASSERT_FALSE(m.write_input(id, "echo \"[$TERM $TERM_PROGRAM $COLORTERM ${NO_COLOR-none}]\"; pwd\n"));
  EXPECT_TRUE(wait_output(id, "[xterm-256color Quenkdesk truecolor none]"));
  EXPECT_TRUE(wait_output(id, home_.path().string()));
}

TEST_F(PtySessions, TitlesIdsAndListing) {
  auto& m = make();
  EXPECT_TRUE(m.list_sessions().empty());
  const std::string a = create();
  const std::string b = create(std::string());
  const std::string c = create(std::string("build"));
  EXPECT_TRUE(
      std::regex_match(a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  std::map<std::string, std::string> titles;
  for (const auto& s : m.list_sessions()) {
    titles[s.id] = s.title;
    EXPECT_TRUE(s.alive);
    EXPECT_EQ(s.cols, 80);
    EXPECT_EQ(s.rows, 24);
  }
  EXPECT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[a], "Shell " + a.substr(0, 4));
  EXPECT_EQ(titles[b], "");
  EXPECT_EQ(titles[c], "build");
  EXPECT_EQ(quenk::pty::to_json({a, "t", true, 80, 24}).dump(),
            R"({"id":")" + a + R"(","title":"t","alive":true,"cols":80,"rows":24})");

  m.rename_session(c, "tests");
  ASSERT_FALSE(m.resize_session(a, 132, 50));
  m.mark_session_dead(b);
  for (const auto& s : m.list_sessions()) {
    if (s.id == c) {
      EXPECT_EQ(s.title, "tests");
    }
    if (s.id == a) {
      EXPECT_EQ(s.cols, 132);
      EXPECT_EQ(s.rows, 50);
    }
    EXPECT_EQ(s.alive, s.id != b);
  }
}

TEST_F(PtySessions, UnknownIdsAreRejectedOrIgnored) {
  auto& m = make();
  const std::string live = create(std::string("keep"));
  for (const std::string& id : std::vector<std::string>{"", "no-such-session", "x" + live.substr(1)}) {
    const quenk::base::Error not_found{quenk::base::ErrorCode::not_found, "Session not found"};
    EXPECT_EQ(m.write_input(id, "x"), not_found);
    EXPECT_EQ(m.resize_session(id, 10, 10), not_found);
    m.rename_session(id, "changed");
    m.mark_session_dead(id);
    m.close_session(id);
  }
  auto list = m.list_sessions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "keep");
  EXPECT_TRUE(list[0].alive);
  EXPECT_EQ(list[0].cols, 80);
}

TEST_F(PtySessions, EndedShellStaysListedUntilClosedAndExitsOnce) {
  auto& m = make();
  const std::string id = create();
  const pid_t pid = *m.shell_pid(id);
  ASSERT_FALSE(m.write_input(id, "echo bye-$((6*7)); exit\n"));
  ASSERT_TRUE(wait_exit(id));
  EXPECT_NE(output_of(id).find("bye-42"), std::string::npos);
  ASSERT_EQ(m.list_sessions().size(), 1u);
  EXPECT_TRUE(m.list_sessions()[0].alive);
  EXPECT_TRUE(wait_gone(pid));  // reaped, not a zombie
  // Input for a terminal no one reads any more fails, at once or with a
  // later call, with the write error.
  std::optional<quenk::base::Error> failure;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!failure && std::chrono::steady_clock::now() < deadline) {
    failure = m.write_input(id, std::string(4096, 'x'));
    if (!failure) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, quenk::base::ErrorCode::io);
  EXPECT_EQ(failure->message.rfind("Write failed: ", 0), 0u) << *failure;
  m.close_session(id);
  EXPECT_TRUE(m.list_sessions().empty());
  expect_exit_is_last_and_single(id);
}

TEST_F(PtySessions, CloseEndsShellAtPrompt) {
  auto& m = make();
  const std::string id = create();
  ASSERT_FALSE(m.write_input(id, "echo ready-$((6*7))\n"));
  ASSERT_TRUE(wait_output(id, "ready-42"));
  const pid_t pid = *m.shell_pid(id);
  m.close_session(id);
  EXPECT_TRUE(m.list_sessions().empty());
  ASSERT_TRUE(wait_exit(id));
  EXPECT_TRUE(wait_gone(pid));
  expect_exit_is_last_and_single(id);
}

TEST_F(PtySessions, CloseHangsUpProgramsThatIgnoreEndOfFile) {
  PtyOptions opts;
  opts.hangup_after = 200ms;
  opts.kill_after = 200ms;
  auto& m = make(opts);
  struct Case {
    const char* name;
    const char* command;
  };
  // Each marker is printed by the program itself, once the shell no longer
  // reads its input.
  for (const Case& c :
       {Case{"ignores hang-up and input",
             "trap '' HUP; exec sh -c 'echo started-$((6*7)); exec sleep 1000'\n"},
        Case{"foreground job", "sh -c 'echo started-$((6*7)); exec sleep 1000'\n"},
        Case{"reads nothing, output running",
             "trap '' HUP INT; sh -c 'echo started-$((6*7)); while :; do echo spin; sleep 0.05; done'\n"}}) {
    SCOPED_TRACE(c.name);
    const std::string id = create();
    const pid_t pid = *m.shell_pid(id);
    ASSERT_FALSE(m.write_input(id, c.command));
    ASSERT_TRUE(wait_output(id, "started-42"));
    m.close_session(id);
    ASSERT_TRUE(wait_exit(id));
    EXPECT_TRUE(wait_gone(pid));
    expect_exit_is_last_and_single(id);
  }
}

TEST_F(PtySessions, ChildThatNeverReadsDoesNotBlockInput) {
  PtyOptions opts;
  opts.input_queue_limit = 1 << 20;
  opts.hangup_after = 200ms;
  opts.kill_after = 200ms;
  auto& m = make(opts);
  const std::string id = create();
  // Raw mode: the terminal holds what it gets (no line discipline drops).
  ASSERT_FALSE(m.write_input(id, "stty raw -echo; exec sh -c 'echo quiet-$((6*7)); exec sleep 1000'\n"));
  ASSERT_TRUE(wait_output(id, "quiet-42"));
  // Far more than the terminal buffers: a blocking write would hang here.
  // Once the session's bounded input queue is full, input is refused.
  const std::string chunk(256 * 1024, 'x');
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(m.write_input(id, chunk)) << i;
  EXPECT_EQ(m.list_sessions().size(), 1u);
  std::optional<quenk::base::Error> full;
  for (int i = 0; i < 16 && !full; ++i) full = m.write_input(id, chunk);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->code, quenk::base::ErrorCode::io);
  EXPECT_EQ(full->message.rfind("Write failed: ", 0), 0u) << *full;
  EXPECT_EQ(m.list_sessions().size(), 1u);
  m.close_session(id);
  ASSERT_TRUE(wait_exit(id));
}

TEST_F(PtySessions, LargeOutputKeepsContentAndOrderUnderBackpressure) {
  PtyOptions opts;
  opts.output_queue_limit = 4096;  // the reader waits for the main thread often
  auto& m = make(opts);
  const std::string id = create();
  ASSERT_FALSE(
      m.write_input(id, "stty -echo -onlcr; seq 1 60000; printf '\\303\\251\\360\\237\\230\\200'; exit\n"));
  ASSERT_TRUE(wait_exit(id));
  std::string expected;
  for (int i = 1; i <= 60000; ++i) expected += std::to_string(i) + "\n";
  expected += "\xC3\xA9\xF0\x9F\x98\x80";
  const std::string out = output_of(id);
  const auto start = out.find("1\n2\n3\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(out.substr(start, expected.size()), expected);
  expect_exit_is_last_and_single(id);
}

// The page's acknowledgements hold a flood back: past the window the
// session stops being read, an acknowledgement down to half of it lets it
// run again, and a page that goes silent is let go after the stall time.
TEST_F(PtySessions, UnacknowledgedOutputPausesTheSessionUntilThePageCatchesUp) {
  PtyOptions opts;
  opts.output_queue_limit = 16 * 1024;
  opts.ack_window = {64 * 1024, 64 * 1024, 120ms};  // a fixed window: pause past 64 KiB, resume at 32
  opts.ack_stall = 1500ms;
  auto& m = make(opts);
  const std::string id = create();
  auto pump_for = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    main_->pump_until([&] { return std::chrono::steady_clock::now() >= end; });
  };
  auto out_size = [&] { return output_of(id).size(); };

  // Without any acknowledgement the page is never held back.
  ASSERT_FALSE(m.write_input(id, "stty -echo; yes 0123456789abcdef | head -c 300000; echo DONE-$((6*7))\n"));
  ASSERT_TRUE(wait_output(id, "DONE-42"));
  EXPECT_FALSE(m.output_paused(id));

  // The first acknowledgement switches flow control on.
  m.ack_output(0);
  ASSERT_FALSE(m.write_input(id, "yes 0123456789abcdef\n"));
  ASSERT_TRUE(main_->pump_until([&] { return m.output_paused(id); }));
  pump_for(300ms);  // what was read before the pause reaches the page
  const std::size_t held = out_size();
  pump_for(700ms);
  EXPECT_TRUE(m.output_paused(id));
  EXPECT_EQ(out_size(), held) << "no output while paused";

  // Acknowledged down to half the window: the session runs again.
  m.ack_output(held);
  EXPECT_FALSE(m.output_paused(id));
  ASSERT_TRUE(main_->pump_until([&] { return out_size() > held + 64 * 1024; }));

  // No more acknowledgements: paused again, then let go after the stall time
  // with no acknowledgement at all, and no longer held back.
  ASSERT_TRUE(main_->pump_until([&] { return m.output_paused(id); }));
  const std::size_t before_stall = out_size();
  ASSERT_TRUE(main_->pump_until([&] { return out_size() > before_stall + 256 * 1024; }));
  EXPECT_FALSE(m.output_paused(id));

  // Acknowledging again counts afresh. Ctrl+C reaches the program while it
  // is held back, and closing a paused session ends it.
  m.ack_output(1);
  ASSERT_TRUE(main_->pump_until([&] { return m.output_paused(id); }));
  ASSERT_FALSE(m.write_input(id, "\x03"));
  m.ack_output(0);
  ASSERT_FALSE(m.write_input(id, "echo AFTER-$((6*7))\n"));
  ASSERT_TRUE(main_->pump_until([&] {
    if (m.output_paused(id)) m.ack_output(0);
    return output_of(id).find("AFTER-42") != std::string::npos;
  }));
  ASSERT_FALSE(m.write_input(id, "yes\n"));
  ASSERT_TRUE(main_->pump_until([&] { return m.output_paused(id); }));
  m.close_session(id);
  EXPECT_FALSE(m.output_paused(id));
  ASSERT_TRUE(wait_exit(id));
}

TEST(OutputFlow, CountsPausesAndReleases) {
  using quenk::pty::OutputFlow;
  OutputFlow flow({{100, 100, 120ms}, 60s});  // a fixed window of 100
  flow.sent("a", 500);                        // before the first acknowledgement: not counted
  EXPECT_EQ(flow.unacked(), 0u);
  flow.acked(0);
  flow.sent("a", 80);
  EXPECT_FALSE(flow.paused("a"));
  flow.sent("b", 30);  // 110 > 100: the session whose output passed the mark
  EXPECT_TRUE(flow.paused("b"));
  EXPECT_FALSE(flow.paused("a"));
  flow.sent("a", 10);
  EXPECT_TRUE(flow.paused("a"));
  flow.acked(60);  // 60 left: above half the window
  EXPECT_TRUE(flow.paused("a"));
  EXPECT_TRUE(flow.paused("b"));
  flow.acked(10);  // 50: both run again
  EXPECT_FALSE(flow.paused("a"));
  EXPECT_FALSE(flow.paused("b"));
  flow.acked(1000);  // more than was sent never goes below zero
  EXPECT_EQ(flow.unacked(), 0u);
  flow.sent("c", 200);
  EXPECT_TRUE(flow.paused("c"));
  flow.acked(0);  // a page starting afresh
  EXPECT_FALSE(flow.paused("c"));
  EXPECT_EQ(flow.unacked(), 0u);
  flow.forget("c");
  flow.sent("c", 200);
  EXPECT_FALSE(flow.paused("c")) << "a forgotten session is never paused";
}

TEST(OutputFlow, WaitingReaderRunsOnAcknowledgementOrStall) {
  using quenk::pty::OutputFlow;
  OutputFlow flow({{100, 100, 120ms}, 400ms});
  flow.acked(0);
  flow.sent("a", 150);
  ASSERT_TRUE(flow.paused("a"));
  std::thread acker([&] {
    std::this_thread::sleep_for(100ms);
    flow.acked(100);
  });
  flow.wait_ready("a", [] { return true; });
  acker.join();
  EXPECT_FALSE(flow.paused("a"));

  flow.sent("a", 150);
  ASSERT_TRUE(flow.paused("a"));
  const auto start = std::chrono::steady_clock::now();
  flow.wait_ready("a", [] { return true; });  // nobody acknowledges
  EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms);
  EXPECT_FALSE(flow.paused("a"));
  EXPECT_EQ(flow.unacked(), 0u);

  flow.sent("a", 150);
  EXPECT_FALSE(flow.paused("a")) << "a page let go is not held back";
  flow.acked(1);  // until it acknowledges again
  flow.sent("a", 150);
  EXPECT_TRUE(flow.paused("a"));
  flow.wait_ready("a", [] { return false; });  // a reader told to stop waiting
  EXPECT_TRUE(flow.paused("a"));
}

TEST(OutputFlow, CountsCharactersAsThePageDoes) {
  struct Case {
    const char* utf8;
    std::size_t units;
  } cases[] = {{"", 0},
               {"abc", 3},
               {"\xC3\xA9", 1},
               {"\xE2\x82\xAC", 1},
               {"\xF0\x9F\x98\x80", 2},
               {"a\xF0\x9F\x98\x80"
                "b\xC3\xA9",
                5}};
  for (const auto& c : cases) EXPECT_EQ(quenk::pty::utf16_length(c.utf8), c.units) << c.utf8;
}

TEST_F(PtySessions, SpawnFailureIsReportedAndRegistersNothing) {
  ::setenv("HOME", "/nonexistent/quenk-home", 1);
  auto& m = make();
  auto made = m.create_session(80, 24, std::nullopt);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error.code, quenk::base::ErrorCode::io);
  EXPECT_EQ(made.error.message.rfind("Failed to spawn shell: ", 0), 0u) << made.error;
  EXPECT_TRUE(m.list_sessions().empty());
}

}  // namespace
