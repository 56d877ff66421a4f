#pragma once
// A child process that is always reaped.
//
// spawn() starts a program with posix_spawn: SIGPIPE and every other signal
// back at its default disposition, an empty signal mask, and no descriptor
// of ours beyond 0, 1 and 2. A reaper thread waits for the child so it never
// lingers as a zombie, whether it is held, killed or released.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenk {

struct SpawnOptions {
  std::string program;            // looked up on PATH when it holds no "/"
  std::vector<std::string> args;  // arguments after argv[0] (argv[0] = program)
  // Full environment as "KEY=VALUE" strings; empty optional = inherit ours.
  std::optional<std::vector<std::string>> env;
  // Descriptors that become the child's 1 and 2; -1 keeps ours.
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool stdout_to_null = false;
  bool stderr_to_null = false;
  bool stdin_from_null = false;
  // The child leads a process group of its own, so signal_group() reaches
  // everything it starts (a script's own children included).
  bool new_process_group = false;
  // The child starts a session of its own (and so a process group of its
  // own) without a controlling terminal: an interactive shell run for its
  // output can then never take over or stop on the terminal we were
  // started from.
  bool new_session = false;
  // A descriptor that becomes the child's descriptor 3 (a pipe handing it
  // a secret); -1 = none. Nothing else of ours beyond 0, 1 and 2 is passed.
  int fd3 = -1;
};

class ChildProcess {
 public:
  // Starts the program; on failure returns the system's error text.
  static std::pair<std::unique_ptr<ChildProcess>, std::string> spawn(const SpawnOptions& options);

  ~ChildProcess();  // releases (does not kill) a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool exited() const;
  // Exit status as from waitpid once the child has ended.
  std::optional<int> wait_status() const;

  // SIGKILL unless already ended, then wait for the end. Errors ignored.
  void kill_and_wait();
  // Waits for the end (blocking).
  int wait();
  // Waits at most `limit` for the end; the exit status once ended.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // SIGTERM, up to `grace` for the child to end on its own, then SIGKILL and
  // wait. Errors ignored.
  void terminate_and_wait(std::chrono::milliseconds grace);
  // Calls `fn` once, on the reaper thread, when the child ends (at once, on
  // the caller's thread, when it has already ended).
  void on_exit(std::function<void(int status)> fn);
  // Sends a signal unless the child has already ended (never hits a reused pid).
  bool signal(int sig);
  // Sends a signal to the child's process group (spawned with
  // new_process_group or new_session) unless the child has already ended.
  bool signal_group(int sig);
  // Leaves the child running on its own; the reaper still collects it.
  void release();

  struct State;

 private:
  explicit ChildProcess(pid_t pid, std::shared_ptr<State> state);
  pid_t pid_;
  std::shared_ptr<State> state_;
};

// Builds the current environment with `overrides` ("KEY=VALUE") set in order,
// each replacing an earlier entry of the same key.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

}  // namespace quenk
