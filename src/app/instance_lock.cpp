#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "base/log.hpp"

namespace quenk {
namespace {

// The locked descriptor, held until the lock is removed (close-on-exec, so
// no child keeps the lock after we are gone).
int g_lock_fd = -1;

void release_held_lock() {
  if (g_lock_fd >= 0) ::close(g_lock_fd);
  g_lock_fd = -1;
}

std::string read_fd_text(int fd) {
  std::string text;
  char buf[256];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
    if (text.size() > 4096) break;
  }
  return text;
}

bool same_file(int fd, const std::filesystem::path& path) {
  struct stat a {
  }, b{};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void write_own_pid(int fd) {
  const std::string text = std::to_string(getpid());
  if (::ftruncate(fd, 0) != 0) return;
  ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
  (void)ignored;
}

void warn_running(int32_t owner) {
  log::warn("Quenkdesk already running (pid " + std::to_string(owner) +
            ") \u2014 not starting second instance");
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<int32_t> parse_lock_pid(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

LockDecision decide_lock(const std::optional<std::string_view>& content,
                         const std::function<bool(pid_t)>& alive, int32_t* owner) {
  if (!content) return LockDecision::proceed;
  std::optional<int32_t> pid = parse_lock_pid(*content);
  if (!pid || *pid <= 0) return LockDecision::proceed;
  if (!alive(static_cast<pid_t>(*pid))) return LockDecision::proceed;
  if (owner) *owner = *pid;
  return LockDecision::stop;
}

LockDecision acquire_instance_lock(const paths::RuntimePath& lock) {
  release_held_lock();
  paths::ensure_runtime_dir(lock);
  // The lock is an flock on the file, held for the whole run; the pid in it
  // is only for the message. A pid left behind by a crash never blocks a
  // start, and a full disk (no pid written) never lets a second one run.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = paths::open_runtime_file(lock, O_RDWR | O_CREAT);
    if (fd < 0) return LockDecision::proceed;  // start-up goes on without a lock
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err == EWOULDBLOCK) {
        std::optional<int32_t> owner = parse_lock_pid(read_fd_text(fd));
        ::close(fd);
        warn_running(owner.value_or(0));
        return LockDecision::stop;
      }
      // No flock on this file system: the pid in the file decides.
      std::string text = read_fd_text(fd);
      int32_t owner = 0;
      if (decide_lock(std::string_view(text), process_alive, &owner) == LockDecision::stop) {
        ::close(fd);
        warn_running(owner);
        return LockDecision::stop;
      }
      write_own_pid(fd);
      ::close(fd);
      return LockDecision::proceed;
    }
    // An instance that was just quitting may have removed the file we
    // opened: lock the one at the path.
    if (!same_file(fd, lock.path)) {
      ::close(fd);
      continue;
    }
    write_own_pid(fd);
    g_lock_fd = fd;
    return LockDecision::proceed;
  }
  return LockDecision::proceed;
}

LockDecision acquire_instance_lock() {
  return acquire_instance_lock(paths::runtime_file(paths::RuntimeFile::instance_lock));
}

void remove_instance_lock(const paths::RuntimePath& lock) {
  ::unlink(lock.path.c_str());
  release_held_lock();
}

void remove_instance_lock() { remove_instance_lock(paths::runtime_file(paths::RuntimeFile::instance_lock)); }

}  // namespace quenk
