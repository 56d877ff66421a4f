// The command harness end to end: JSON lines in, answers and events out,
// real shells on real pseudo-terminals, and nothing left running at the end.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd_harness_client.hpp"

extern char** environ;

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 30s;  // guards against hangs only

// Every process whose parent chain leads to `root`.
std::set<pid_t> descendants(pid_t root) {
  // A snapshot of child to parent taken from /proc. Processes may vanish during the scan; those
  // whose stat file can't be read are skipped.
  std::map<pid_t, pid_t> parent;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      // Entries that don't begin with a number, such as "self", give 0 and are skipped.
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The program name stands in parentheses and may itself contain blanks or parentheses, so
      // the fields are read after the last one. From "12 (a) b) S 7" this gives state S and parent
      // 7.
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state;
      int ppid;
      // Zombies are left out: they have ended and merely wait to be reaped.
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
        parent[pid] = ppid;
    }
    ::closedir(d);
  }
  std::set<pid_t> out;
  bool grew = true;
  // One pass isn't enough, as the map is ordered by pid and a child can have a lower pid than its
  // parent. With root 10, process 30 under 10 and 20 under 30, the first pass meets 20 too early
  // and adds 30; the second adds 20. The loop ends when a pass adds nothing.
  while (grew) {
    grew = false;
    for (const auto& [pid, ppid] : parent) {
      if ((ppid == root || out.count(ppid)) && !out.count(pid)) {
        out.insert(pid);
        grew = true;
      }
    }
  }
  return out;
}

using quenk::testing::Harness;

// Needs the pid of a harness that still runs, so it is called before finish(), which resets the
// pid to -1.
bool wait_no_descendants(pid_t root) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!descendants(root).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(20000);
  }
  return true;
}

// Gives the tests a HOME directory of their own. The Harness objects are locals of the test
// bodies, so they are gone before TearDown removes the directory they use.
class CmdHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run at the same time apart.
    home_ = std::filesystem::temp_directory_path() / ("quenk-harness-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
  }
  void TearDown() override {
    // With an error code the removal reports a failure there instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  std::filesystem::path home_;
};

TEST_F(CmdHarness, CreateEchoResizeRenameListClose) {
  Harness h(home_);
  json created = h.call("create_session", {{"cols", 80}, {"rows", 24}, {"title", nullptr}});
  ASSERT_TRUE(created["ok"].get<bool>()) << created;
  const std::string id = created["value"]["id"];
  // A null title is replaced by one made from the first four characters of the id.
  EXPECT_EQ(created["value"]["title"], "Shell " + id.substr(0, 4));

  // The terminal also echoes the typed line, so the marker is computed: "mark-42" can appear only
  // after the shell has worked out 40+2.
  ASSERT_TRUE(
      h.call("write_input", {{"sessionId", id}, {"data", "echo mark-$((40+2))\r"}})["ok"].get<bool>());
  ASSERT_TRUE(h.wait_output(id, "mark-42"));

  ASSERT_TRUE(h.call("resize_session", {{"sessionId", id}, {"cols", 100}, {"rows", 30}})["ok"].get<bool>());
  ASSERT_TRUE(h.call("write_input", {{"sessionId", id}, {"data", "stty size\r"}})["ok"].get<bool>());
  // stty prints rows before columns, the reverse of the argument order above.
  ASSERT_TRUE(h.wait_output(id, "30 100"));

  // A bad size is rejected naming the argument; the session keeps its size.
  for (const char* bad :
       {R"({"sessionId":"%s","cols":80.5,"rows":10})", R"({"sessionId":"%s","cols":-1,"rows":10})",
        R"({"sessionId":"%s","cols":70000,"rows":10})", R"({"sessionId":"%s","rows":10})"}) {
    std::string text(bad);
    text.replace(text.find("%s"), 2, id);
    json answer = h.call_text("resize_session", text);
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_NE(answer["error"].get<std::string>().find("cols"), std::string::npos) << answer;
  }
  // A repeated key counts once, with its last value.
  ASSERT_TRUE(
      h.call_text("rename_session", R"({"sessionId":")" + id + R"(","title":"first","title":"agent"})")["ok"]
          .get<bool>());
  // Unlike create_session, renaming doesn't accept a null title.
  EXPECT_FALSE(h.call("rename_session", {{"sessionId", id}, {"title", nullptr}})["ok"].get<bool>());

  json list = h.call("list_sessions");
  ASSERT_EQ(list["value"].size(), 1u);
  // Confirms the steps above together: the size is still 100 x 30 after the four bad requests, and
  // the title is the second of the two sent.
  EXPECT_EQ(list["value"][0],
            (json{{"id", id}, {"title", "agent"}, {"alive", true}, {"cols", 100}, {"rows", 30}}));

  EXPECT_EQ(h.call("write_input", {{"sessionId", "nope"}, {"data", "x"}})["error"], "Session not found");
  EXPECT_EQ(h.call("resize_session", {{"sessionId", "nope"}, {"cols", 1}, {"rows", 1}})["error"],
            "Session not found");
  EXPECT_EQ(h.call("no_such_command", {{"sessionId", id}})["error"], "command no_such_command not found");
  // This harness was started without a sidecar port, which is why detaching is refused.
  EXPECT_EQ(h.call("detach_tab", {{"sessionId", id}})["error"], "sidecar not ready");

  json closed = h.call("close_session", {{"sessionId", id}});
  EXPECT_TRUE(closed["ok"].get<bool>());
  EXPECT_TRUE(closed["value"].is_null());
  ASSERT_TRUE(h.wait_exit(id));
  EXPECT_TRUE(h.call("list_sessions")["value"].empty());
  EXPECT_TRUE(wait_no_descendants(h.pid()));
  // Counted last, after another command has been answered, so that a second exit event sent in the
  // meantime would be in the record.
  EXPECT_EQ(h.count_exits(id), 1);
}

TEST_F(CmdHarness, ClosedSessionsLeaveNoProcessBehind) {
  Harness h(home_, {"--hangup-ms", "300", "--kill-ms", "300"});
  std::vector<std::string> ids;
  // Each marker is printed by the program itself, once the shell no longer
  // reads its input.
  for (const char* command : {"trap '' HUP; exec sh -c 'echo go-$((6*7)); exec sleep 1000'",
                              "trap '' HUP INT TERM; sh -c 'echo go-$((6*7)); exec sleep 1000'",
                              "sh -c 'echo go-$((6*7)); exec sleep 1000' < /dev/null",
                              "exec sh -c 'echo go-$((6*7)); exec cat > /dev/null'"}) {
    // The first two commands ignore the hangup, and the second also ignores INT and TERM; an
    // ignored signal stays ignored in programs started from the shell. The third runs with its
    // input off the terminal, the fourth replaces the shell with a program that discards its
    // input.
    json created = h.call("create_session", {{"cols", 80}, {"rows", 24}});
    ASSERT_TRUE(created["ok"].get<bool>());
    const std::string id = created["value"]["id"];
    ids.push_back(id);
    ASSERT_TRUE(
        h.call("write_input", {{"sessionId", id}, {"data", std::string(command) + "\r"}})["ok"].get<bool>());
    // Waits until the program itself runs; closing earlier would test a plain shell.
    ASSERT_TRUE(h.wait_output(id, "go-42"));
  }
  // While the sessions run a program that reads nothing, commands answer.
  EXPECT_EQ(h.call("list_sessions")["value"].size(), ids.size());
  // All sessions are closed before the first exit is awaited, so their endings overlap.
  for (const auto& id : ids) EXPECT_TRUE(h.call("close_session", {{"sessionId", id}})["ok"].get<bool>());
  for (const auto& id : ids) EXPECT_TRUE(h.wait_exit(id)) << id;
  EXPECT_TRUE(wait_no_descendants(h.pid()));
}

TEST_F(CmdHarness, SidecarPortCommands) {
  struct Case {
    std::vector<std::string> args;
    json port, ready;
  };
  // Readiness has to follow from the port alone: 0 gives false and 3031 gives true. Each case
  // starts a harness of its own, which ends with the loop body.
  for (const Case& c : {Case{{}, 0, false}, Case{{"--sidecar-port", "3031"}, 3031, true}}) {
    Harness h(home_, c.args);
    EXPECT_EQ(h.call("quenk_sidecar_port")["value"], c.port);
    EXPECT_EQ(h.call("quenk_sidecar_ready")["value"], c.ready);
  }
}

}  // namespace
