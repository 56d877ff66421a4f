/*
 * Runs the user's shell at most once per process, on a detached thread, and takes PATH from the
 * environment it prints. The thread picks the shell, the reader builds the command and parses what
 * comes back, and the answer goes into one shared record. The record's mutex guards its fields,
 * and its condition variable wakes callers that wait. The answer, even when it is none, is kept
 * until the process ends, so later edits to the start-up files are not seen.
 */
#include "ai_tools/login_shell_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "ai_tools/captured_run.hpp"
#include "base/crash_hook.hpp"
#include "base/host_checks.hpp"
#include "base/runtime_paths.hpp"

extern char** environ;

namespace quenk::ai_tools {

namespace {

constexpr size_t kMaxShellOutput = 4 * 1024 * 1024;

constexpr char kHexDigits[] = "0123456789abcdef";

// Twenty-four random hex digits make it very unlikely that start-up output contains the marker by
// chance. Letters, digits and underscores also need no quoting in the shell command.
std::string random_marker() {
  std::random_device rd;
  std::string marker = "__QUENK_ENV_";
  for (int i = 0; i < 24; ++i) marker.push_back(kHexDigits[rd() % 16]);
  marker += "__";
  return marker;
}

// The last path part with ASCII capitals lowered: "/usr/local/bin/Bash" gives "bash".
std::string base_name(const std::string& shell) {
  const auto slash = shell.rfind('/');
  std::string name = slash == std::string::npos ? shell : shell.substr(slash + 1);
  for (auto& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// Falls back to the user database when SHELL is unset, not absolute or not UTF-8. Empty when
// neither source gives an absolute path.
std::string user_shell() {
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && *shell == '/' && host::valid_utf8(shell))
    return shell;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() gives -1 when the system states no size, hence the 16 KiB fallback.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_shell != nullptr && found->pw_shell[0] == '/')
    return found->pw_shell;
  return {};
}

struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool started = false;
  bool done = false;
  std::optional<std::string> path;
};

// Never destroyed: the lookup thread may still run while the process exits.
Lookup& lookup() {
  static auto* l = new Lookup;
  return *l;
}

}  // namespace

// With marker M, the output "hello M A=1 NUL PATH=/bin NUL M" (without the spaces) gives "/bin":
// the text before the first M is ignored. When PATH occurs more than once, the last one is kept.
std::optional<std::string> path_from_marked_env(std::string_view output, std::string_view marker) {
  if (marker.empty()) return std::nullopt;
  const auto open = output.find(marker);
  if (open == std::string_view::npos) return std::nullopt;
  const auto from = open + marker.size();
  const auto close = output.find(marker, from);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view entries = output.substr(from, close - from);
  std::optional<std::string> path;
  while (!entries.empty()) {
    // Entries end at NUL, not at a line feed, because a variable's value may contain line feeds.
    const auto end = entries.find('\0');
    const std::string_view entry = entries.substr(0, end);
    if (entry.substr(0, 5) == "PATH=") path = std::string(entry.substr(5));
    if (end == std::string_view::npos) break;
    entries.remove_prefix(end + 1);
  }
  if (path && !host::valid_utf8(*path)) return std::nullopt;
  return path;
}

std::optional<std::string> read_login_shell_path(const std::string& shell, const std::filesystem::path& home,
                                                 const std::vector<std::string>& environment,
                                                 std::chrono::milliseconds limit) {
  if (shell.empty() || shell.front() != '/') return std::nullopt;
  const std::string name = base_name(shell);
  const bool posix_like =
      name == "sh" || name == "bash" || name == "dash" || name == "zsh" || name == "ksh" || name == "mksh";
  if (!posix_like && name != "fish") return std::nullopt;

  const std::string marker = random_marker();
  std::string command;
  if (name == "bash")
    command += "if [ -r \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi >/dev/null 2>&1; ";
  // A marker on each side separates the environment from whatever the start-up files print before
  // it or the shell prints on its way out.
  command += "printf '%s' " + marker + "; env -0; printf '%s' " + marker;

  CapturedRunSetup setup;
  setup.new_session = true;
  std::vector<std::string> env;
  for (const auto& entry : environment) {
    // The inherited HOME is dropped so that the one added below is the only one; with two entries,
    // which one counts would be up to the shell.
    if (entry.rfind("HOME=", 0) != 0) env.push_back(entry);
  }
  env.push_back("HOME=" + home.string());
  setup.env = std::move(env);

  auto run = run_captured(shell, {"-l", "-i", "-c", command}, limit, kMaxShellOutput, setup);
  // The exit status is not looked at: both markers with a PATH between them are enough.
  if (!run) return std::nullopt;
  return path_from_marked_env(run->output, marker);
}

void start_login_shell_path() {
  Lookup& l = lookup();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.started) return;
    // Set under the same lock as the test, so two callers arriving together start one thread.
    l.started = true;
  }
  std::thread([&l] {
    std::optional<std::string> path;
    run_guarded_thread_body("login-shell-path", [&] {
      const auto home = paths::home_dir();
      const std::string shell = user_shell();
      if (home && !shell.empty()) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        path = read_login_shell_path(shell, *home, environment, kLoginShellLimit);
      }
    });
    std::lock_guard<std::mutex> lock(l.mutex);
    l.path = std::move(path);
    // Set also when no home folder or shell was found, so that waiters get their "none" at once
    // instead of sitting out the timeout.
    l.done = true;
    l.done_cv.notify_all();
  }).detach();
}

std::optional<std::string> login_shell_path() {
  start_login_shell_path();
  Lookup& l = lookup();
  std::unique_lock<std::mutex> lock(l.mutex);
  // The shell is killed at its limit; the margin covers reaping it.
  l.done_cv.wait_for(lock, kLoginShellLimit + std::chrono::seconds(2), [&l] { return l.done; });
  // A caller that gives up here gets none, but the thread carries on and a later call can still
  // get the path.
  return l.done ? l.path : std::nullopt;
}

}  // namespace quenk::ai_tools
