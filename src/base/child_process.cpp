/*
 * Starts child processes with posix_spawn and follows each to its end on a detached reaper thread.
 * The ChildProcess and its reaper share one State: the reaper collects the child, records the
 * status under the mutex, wakes the waiters and then runs the exit callback, while the methods
 * query, signal or wait under the same mutex. As the reaper holds its own share, the child is
 * collected even after its ChildProcess is gone.
 */
#include "base/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/crash_hook.hpp"

extern char** environ;

namespace quenk {

// `mutex` guards the other members. `exited` turns true once and stays so; `status` means
// something only from then on. It is the raw wait status, so on Linux exit code 3 reads as 768, or
// -1 when the child could not be collected.
struct ChildProcess::State {
  std::mutex mutex;
  std::condition_variable ended;
  bool exited = false;
  int status = -1;
  std::function<void(int)> on_exit;
};

namespace {

// Waits for the child without reaping it first (WNOWAIT), so that while the
// state's mutex is held the process id cannot be reused: a signal sent under
// the mutex reaches our child or its zombie, never a stranger.
void reap(pid_t pid, const std::shared_ptr<ChildProcess::State>& state) {
  siginfo_t info{};
  int rc;
  do {
    // Blocks without the mutex, so queries and signals go through while the child runs.
    rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  std::unique_lock<std::mutex> lock(state->mutex);
  int status = -1;
  // If the wait failed, the state is still marked as ended with -1, so that waiters do not hang.
  if (rc == 0) {
    pid_t done;
    do {
      done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid) status = -1;
  }
  state->status = status;
  state->exited = true;
  state->ended.notify_all();
  // Moved out and called after unlocking, so the callback may itself use methods that take the
  // mutex.
  std::function<void(int)> fn = std::move(state->on_exit);
  lock.unlock();
  if (fn) fn(status);
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, std::shared_ptr<State> state) : pid_(pid), state_(std::move(state)) {}

// Neither stops the child nor waits for it.
ChildProcess::~ChildProcess() = default;

// Gives the child and an empty text, or null and the system's error text.
std::pair<std::unique_ptr<ChildProcess>, std::string> ChildProcess::spawn(const SpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  // A given descriptor wins over /dev/null; with neither, the child inherits ours.
  auto route = [&](int target, int fd, bool to_null) {
    if (fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    } else if (to_null) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    }
  };
  route(STDOUT_FILENO, options.stdout_fd, options.stdout_to_null);
  route(STDERR_FILENO, options.stderr_fd, options.stderr_to_null);
  if (options.stdin_from_null)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // File actions run in the order added. The closing step must come last, or it would close the
  // descriptors the copies are made from.
  if (options.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.fd3, 3);
  // Nothing else of ours reaches the child, even a descriptor some library
  // opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, options.fd3 >= 0 ? 4 : 3);

  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);  // SIGPIPE is ignored here, not there
  sigset_t none;
  // The child starts with no signal blocked, whatever the calling thread blocks.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // A new session already makes the child leader of its own group, so this choice covers the
  // other.
  if (options.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.new_process_group) {
    // Group 0 means a group numbered like the child's own process id, which signal_group() relies
    // on.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  char** env = environ;
  // A given list replaces the environment entirely; environment_with() builds one that extends
  // ours.
  if (options.env) {
    for (const auto& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  // A name without a slash, such as "node", is looked up in PATH; "./node" is taken as a path.
  int rc = options.program.find('/') == std::string::npos
               ? posix_spawnp(&pid, options.program.c_str(), &actions, &attr, argv.data(), env)
               : posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number rather than setting errno.
  if (rc != 0) return {nullptr, std::strerror(rc)};

  auto state = std::make_shared<State>();
  std::thread([pid, state] { run_guarded_thread_body("child-reaper", [&] { reap(pid, state); }); }).detach();
  return {std::unique_ptr<ChildProcess>(new ChildProcess(pid, state)), std::string()};
}

bool ChildProcess::exited() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->exited;
}

std::optional<int> ChildProcess::wait_status() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->exited) return std::nullopt;
  return state_->status;
}

bool ChildProcess::signal(int sig) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->exited) return false;
  return ::kill(pid_, sig) == 0;
}

// The negative id addresses the group led by the child, so it needs a child spawned with
// new_session or new_process_group.
bool ChildProcess::signal_group(int sig) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->exited) return false;
  return ::kill(-pid_, sig) == 0;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The condition is checked before sleeping too, so a child that has already ended returns at
  // once.
  if (!state_->ended.wait_for(lock, limit, [&] { return state_->exited; })) return std::nullopt;
  return state_->status;
}

int ChildProcess::wait() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->ended.wait(lock, [&] { return state_->exited; });
  return state_->status;
}

void ChildProcess::terminate_and_wait(std::chrono::milliseconds grace) {
  // Also falls through when the child has already ended: the kill is then skipped and the wait
  // returns at once.
  if (signal(SIGTERM) && wait_for(grace)) return;
  kill_and_wait();
}

// Checking and storing under one lock means an end in between is not missed. The callback runs on
// the reaper thread, or right here if the child has ended; a second call before the end replaces
// the first callback.
void ChildProcess::on_exit(std::function<void(int status)> fn) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (!state_->exited) {
    state_->on_exit = std::move(fn);
    return;
  }
  const int status = state_->status;
  lock.unlock();
  fn(status);
}

void ChildProcess::kill_and_wait() {
  signal(SIGKILL);
  wait();
}

void ChildProcess::release() {
  // The reaper thread keeps its own share of the state and collects the
  // child whenever it ends; nothing else to do.
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  for (const auto& kv : overrides) {
    // The key keeps its "=", so "PATH=/x" removes "PATH=/bin" but not "PATHS=1". Of two overrides
    // for one name the later wins.
    std::string key = kv.substr(0, kv.find('=') + 1);
    std::erase_if(out,
                  [&](const std::string& existing) { return existing.compare(0, key.size(), key) == 0; });
    out.push_back(kv);
  }
  return out;
}

}  // namespace quenk
