#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "base/log.hpp"

namespace quenk {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::optional<std::string> read_small_file(const paths::RuntimePath& file) {
  int fd = paths::open_runtime_file(file, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[256];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > 4096) break;  // no pid is this long; the parse refuses it
  }
  ::close(fd);
  return text;
}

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
  paths::ensure_parent_dir(lock.path);
  std::optional<std::string> content = read_small_file(lock);
  std::optional<std::string_view> view;
  if (content) view = std::string_view(*content);
  int32_t owner = 0;
  if (decide_lock(view, process_alive, &owner) == LockDecision::stop) {
    log::warn("Quenkdesk already running (pid " + std::to_string(owner) +
              ") \u2014 not starting second instance");
    return LockDecision::stop;
  }
  int fd = paths::open_runtime_file(lock, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd >= 0) {
    std::string text = std::to_string(getpid());
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
  }
  return LockDecision::proceed;
}

LockDecision acquire_instance_lock() {
  return acquire_instance_lock(paths::runtime_file(paths::RuntimeFile::instance_lock));
}

void remove_instance_lock(const paths::RuntimePath& lock) { ::unlink(lock.path.c_str()); }

void remove_instance_lock() { remove_instance_lock(paths::runtime_file(paths::RuntimeFile::instance_lock)); }

}  // namespace quenk
