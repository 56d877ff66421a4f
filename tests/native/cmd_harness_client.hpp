/*
 * Runs a command harness as a child process with its standard input and output on two pipes and
 * talks to it in JSON, one value per line. Requests carry a growing id, and the matching answer is
 * found by reading lines until one has that id. Lines read on the way are recorded, so events that
 * arrive before an answer can still be found by later waits and counts. Waits that find nothing in
 * the record read on from the pipe until a match, the end of output or a time limit. At the end
 * the input is closed first and the child is then reaped.
 */
#pragma once
// A client of the command harness (tools/quenk_cmd_harness.cpp) for tests:
// starts it with its own HOME, sends commands as JSON lines and reads the
// answers and events back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace quenk::testing {

using nlohmann::json;

// Guards against hangs only.
inline constexpr auto kHarnessPatience = std::chrono::seconds(30);

// Owns the child and the parent's two pipe ends; finish() or the destructor gives them up.
class Harness {
 public:
  explicit Harness(const std::filesystem::path& home, std::vector<std::string> extra_args = {},
                   std::vector<std::string> extra_env = {}) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 on 0
    // and 1 do not carry the flag. If the child inherited in[1], closing to_ would not give it an
    // end of input, and finish() would wait for it without end.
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
        // A cleared entry marks a dropped variable and is skipped below. The prefix includes the
        // equals sign and is tested at the start, so "ENV=" drops ENV but keeps a name that merely
        // ends in ENV.
        if (entry.rfind(drop, 0) == 0) entry.clear();
      }
      for (const auto& extra : extra_env) {  // the test's own value replaces ours
        if (entry.rfind(extra.substr(0, extra.find('=') + 1), 0) == 0) entry.clear();
      }
      if (!entry.empty()) env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("SHELL=/bin/bash");
    env.push_back("QUENK_NO_LOGIN_SHELL=1");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> args{QUENK_BINARY_DIR "/tests/native/quenk_cmd_harness"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv, envp;
    // These pointers refer into args and env, so neither vector may change between here and the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    // From here the parent gives up the child's ends. While it held out[1], read() could not
    // report the end of output after the child exits.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Harness() { finish(); }

  pid_t pid() const { return pid_; }

  // dump() escapes line breaks inside strings, so a request stays on one line.
  void send(const json& request) {
    const std::string line = request.dump() + "\n";
    ASSERT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // Sends a command and returns its answer; events seen meanwhile are kept.
  json call(const std::string& cmd, const json& args = json::object()) {
    const int id = ++next_id_;
    send(json{{"id", id}, {"cmd", cmd}, {"args", args}});
    return answer_to(id);
  }
  // Sends the arguments as raw text, so a repeated key or a malformed value reaches the harness as
  // written; a json object would keep one value per key.
  json call_text(const std::string& cmd, const std::string& args_text) {
    const int id = ++next_id_;
    send(json{{"id", id}, {"cmd", cmd}, {"argsText", args_text}});
    return answer_to(id);
  }

  // Reads lines until `match` accepts one (all lines are recorded).
  bool wait_for(const std::function<bool(const json&)>& match) {
    // The line may already have been read while waiting for something else.
    for (const auto& line : lines_) {
      if (match(line)) return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + kHarnessPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        json line = json::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        // Recorded before matching, because the condition in wait_output looks at lines_ and not
        // at the line it is given.
        lines_.push_back(line);
        if (match(line)) return true;
        continue;
      }
      // Waits in slices of 100 ms so that the deadline is checked even when the harness is silent.
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      // End of output returns false without reporting a failure, unlike the time limit; the caller
      // has to check.
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
    ADD_FAILURE() << "no matching line from the harness";
    return false;
  }

  // Every line read so far, in order.
  const std::vector<json>& lines() const { return lines_; }

  // Joins the pieces of a session's output, since a text can be split over two events.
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
    return wait_for(
        [&](const json& l) { return l.value("event", "") == "pty-exit" && l["payload"]["sessionId"] == id; });
  }
  int count_exits(const std::string& id) const {
    int n = 0;
    for (const auto& l : lines_) {
      if (l.value("event", "") == "pty-exit" && l["payload"]["sessionId"] == id) ++n;
    }
    return n;
  }

  // The order matters: closing the input tells the child to end, and only then is it waited for.
  // The members are reset, so a second call, such as the one from the destructor, does nothing.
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
  // Gives a null json when no answer came.
  json answer_to(int id) {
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

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int next_id_ = 0;
  // Bytes read but not yet split into lines, with a possibly incomplete line at the end.
  std::string buffer_;
  std::vector<json> lines_;
};

}  // namespace quenk::testing
