// The command harness end to end: JSON lines in, answers and events out,
// real shells on real pseudo-terminals, and nothing left running at the end.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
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

extern char** environ;

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 30s;  // guards against hangs only

// Every process whose parent chain leads to `root`.
std::set<pid_t> descendants(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state;
      int ppid;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z') parent[pid] = ppid;
    }
    ::closedir(d);
  }
  std::set<pid_t> out;
  bool grew = true;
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

class Harness {
 public:
  explicit Harness(const std::filesystem::path& home, std::vector<std::string> extra_args = {}) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      for (const char* drop : {"HOME=", "SHELL=", "QUENK_NO_LOGIN_SHELL=", "ENV=", "BASH_ENV="}) {
        if (entry.rfind(drop, 0) == 0) entry.clear();
      }
      if (!entry.empty()) env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("SHELL=/bin/bash");
    env.push_back("QUENK_NO_LOGIN_SHELL=1");
    std::vector<std::string> args{QUENK_BINARY_DIR "/tests/native/quenk_cmd_harness"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Harness() { finish(); }

  pid_t pid() const { return pid_; }

  void send(const json& request) {
    const std::string line = request.dump() + "\n";
    ASSERT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // Sends a command and returns its answer; events seen meanwhile are kept.
  json call(const std::string& cmd, const json& args = json::object()) {
    const int id = ++next_id_;
    send(json{{"id", id}, {"cmd", cmd}, {"args", args}});
    json answer;
    wait_for([&](const json& line) {
      if (line.contains("id") && line["id"] == id) {
        answer = line;
        return true;
      }
      return false;
    });
    return answer;
  }
  json call_text(const std::string& cmd, const std::string& args_text) {
    const int id = ++next_id_;
    send(json{{"id", id}, {"cmd", cmd}, {"argsText", args_text}});
    json answer;
    wait_for([&](const json& line) {
      if (line.contains("id") && line["id"] == id) {
        answer = line;
        return true;
      }
      return false;
    });
    return answer;
  }

  // Reads lines until `match` accepts one (all lines are recorded).
  bool wait_for(const std::function<bool(const json&)>& match) {
    for (const auto& line : lines_) {
      if (match(line)) return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        json line = json::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        lines_.push_back(line);
        if (match(line)) return true;
        continue;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
    ADD_FAILURE() << "no matching line from the harness";
    return false;
  }

  std::string output_of(const std::string& id) const {
    std::string all;
    for (const auto& l : lines_) {
      if (l.value("event", "") == "pty-output" && l["payload"]["sessionId"] == id) {
        all += l["payload"]["data"].get<std::string>();
      }
    }
    return all;
  }
  bool wait_output(const std::string& id, const std::string& needle) {
    if (output_of(id).find(needle) != std::string::npos) return true;
    return wait_for([&](const json&) { return output_of(id).find(needle) != std::string::npos; });
  }
  bool wait_exit(const std::string& id) {
    return wait_for([&](const json& l) { return l.value("event", "") == "pty-exit" && l["payload"]["sessionId"] == id; });
  }
  int count_exits(const std::string& id) const {
    int n = 0;
    for (const auto& l : lines_) {
      if (l.value("event", "") == "pty-exit" && l["payload"]["sessionId"] == id) ++n;
    }
    return n;
  }

  void finish() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
    if (pid_ > 0) {
      int status;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (from_ >= 0) ::close(from_);
    from_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int next_id_ = 0;
  std::string buffer_;
  std::vector<json> lines_;
};

bool wait_no_descendants(pid_t root) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!descendants(root).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(20000);
  }
  return true;
}

class CmdHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("quenk-harness-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
  }
  void TearDown() override {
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
  EXPECT_EQ(created["value"]["title"], "Shell " + id.substr(0, 4));

  ASSERT_TRUE(h.call("write_input", {{"sessionId", id}, {"data", "echo mark-$((40+2))\r"}})["ok"].get<bool>());
  ASSERT_TRUE(h.wait_output(id, "mark-42"));

  ASSERT_TRUE(h.call("resize_session", {{"sessionId", id}, {"cols", 100}, {"rows", 30}})["ok"].get<bool>());
  ASSERT_TRUE(h.call("write_input", {{"sessionId", id}, {"data", "stty size\r"}})["ok"].get<bool>());
  ASSERT_TRUE(h.wait_output(id, "30 100"));

  // A bad size is rejected naming the argument; the session keeps its size.
  for (const char* bad : {R"({"sessionId":"%s","cols":80.5,"rows":10})", R"({"sessionId":"%s","cols":-1,"rows":10})",
                          R"({"sessionId":"%s","cols":70000,"rows":10})", R"({"sessionId":"%s","rows":10})"}) {
    std::string text(bad);
    text.replace(text.find("%s"), 2, id);
    json answer = h.call_text("resize_session", text);
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_NE(answer["error"].get<std::string>().find("cols"), std::string::npos) << answer;
  }
  // A repeated key counts once, with its last value.
  ASSERT_TRUE(h.call_text("rename_session", R"({"sessionId":")" + id + R"(","title":"first","title":"agent"})")["ok"].get<bool>());
  EXPECT_FALSE(h.call("rename_session", {{"sessionId", id}, {"title", nullptr}})["ok"].get<bool>());

  json list = h.call("list_sessions");
  ASSERT_EQ(list["value"].size(), 1u);
  EXPECT_EQ(list["value"][0], (json{{"id", id}, {"title", "agent"}, {"alive", true}, {"cols", 100}, {"rows", 30}}));

  EXPECT_EQ(h.call("write_input", {{"sessionId", "nope"}, {"data", "x"}})["error"], "Session not found");
  EXPECT_EQ(h.call("resize_session", {{"sessionId", "nope"}, {"cols", 1}, {"rows", 1}})["error"], "Session not found");
  EXPECT_EQ(h.call("detach_tab", {{"sessionId", id}})["error"], "command detach_tab not found");

  json closed = h.call("close_session", {{"sessionId", id}});
  EXPECT_TRUE(closed["ok"].get<bool>());
  EXPECT_TRUE(closed["value"].is_null());
  ASSERT_TRUE(h.wait_exit(id));
  EXPECT_TRUE(h.call("list_sessions")["value"].empty());
  EXPECT_TRUE(wait_no_descendants(h.pid()));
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
    json created = h.call("create_session", {{"cols", 80}, {"rows", 24}});
    ASSERT_TRUE(created["ok"].get<bool>());
    const std::string id = created["value"]["id"];
    ids.push_back(id);
    ASSERT_TRUE(h.call("write_input", {{"sessionId", id}, {"data", std::string(command) + "\r"}})["ok"].get<bool>());
    ASSERT_TRUE(h.wait_output(id, "go-42"));
  }
  // While the sessions run a program that reads nothing, commands answer.
  EXPECT_EQ(h.call("list_sessions")["value"].size(), ids.size());
  for (const auto& id : ids) EXPECT_TRUE(h.call("close_session", {{"sessionId", id}})["ok"].get<bool>());
  for (const auto& id : ids) EXPECT_TRUE(h.wait_exit(id)) << id;
  EXPECT_TRUE(wait_no_descendants(h.pid()));
}

TEST_F(CmdHarness, SidecarPortCommands) {
  struct Case {
    std::vector<std::string> args;
    json port, ready;
  };
  for (const Case& c : {Case{{}, 0, false}, Case{{"--sidecar-port", "3031"}, 3031, true}}) {
    Harness h(home_, c.args);
    EXPECT_EQ(h.call("quenk_sidecar_port")["value"], c.port);
    EXPECT_EQ(h.call("quenk_sidecar_ready")["value"], c.ready);
  }
}

}  // namespace
