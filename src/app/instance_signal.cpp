/*
 * Passes one fixed word over a unix socket from a second start to the running instance. The sender
 * connects, writes the word and waits for the other end to close. On the listening side start()
 * binds the socket and launches a thread, run() takes one connection at a time and calls the
 * callback, and stop() wakes that thread through a pipe, joins it and removes the socket file.
 * start() calls stop() first, so a listener can be started again.
 */
#include "app/instance_signal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace quenk {
namespace {

constexpr std::string_view kPresent = "present\n";
constexpr int kIoTimeoutMs = 1000;

// The path must leave room for the closing NUL, which the memset supplies: with Linux's 108-byte
// sun_path, 107 bytes fit and 108 are refused.
bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.data(), text.size());
  return true;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

// Reads the request of one connection, a second at most.
bool read_request(int fd) {
  char buf[16];
  size_t got = 0;
  // A stream may deliver the word in pieces, so reads add up until 8 bytes are there. The buffer
  // is larger than the word so that extra bytes arriving with it make the comparison fail.
  while (got < kPresent.size()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return std::string_view(buf, got) == kPresent;
}

}  // namespace

std::optional<std::filesystem::path> instance_socket_path(const paths::RuntimePath& lock) {
  if (lock.shared_tmp || lock.path.empty()) return std::nullopt;
  std::filesystem::path p = lock.path;
  p.replace_extension(".sock");
  return p;
}

std::optional<std::filesystem::path> instance_socket_path() {
  return instance_socket_path(paths::runtime_file(paths::RuntimeFile::instance_lock));
}

bool signal_running_instance(const std::filesystem::path& socket) {
  sockaddr_un addr{};
  if (!fill_address(socket, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) ok = ::write(fd, kPresent.data(), kPresent.size()) == static_cast<ssize_t>(kPresent.size());
  if (ok) {
    // The listener closes the connection once it has taken the request.
    pollfd p{fd, POLLIN, 0};
    char c;
    ok = ::poll(&p, 1, kIoTimeoutMs) > 0 && ::read(fd, &c, 1) >= 0;
  }
  ::close(fd);
  return ok;
}

bool InstanceListener::start(const std::filesystem::path& socket, std::function<void()> on_present) {
  stop();
  sockaddr_un addr{};
  if (!fill_address(socket, addr)) return false;
  // Non-blocking, so that a client gone between poll and accept4 cannot hang the thread in
  // accept4, where the wake pipe would not reach it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // We hold the instance lock: a socket file here is a crashed run's.
  ::unlink(socket.c_str());
  // 0777 masked with 0177 gives 0600, so the socket is not open to other users between bind and
  // chmod. The mask belongs to the whole process, hence the restore right after.
  const mode_t old_mask = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old_mask);
  if (!bound || ::chmod(socket.c_str(), 0600) != 0 || ::listen(fd, 4) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    log::warn(std::string("second-start signal unavailable: ") + std::strerror(errno));
    ::close(fd);
    if (bound) ::unlink(socket.c_str());
    wake_[0] = wake_[1] = -1;
    return false;
  }
  struct stat st {};
  socket_inode_ = ::stat(socket.c_str(), &st) == 0 ? st.st_ino : 0;
  path_ = socket;
  on_present_ = std::move(on_present);
  listen_fd_ = fd;
  // Started last: run() reads listen_fd_, wake_ and on_present_ without a lock, so they must be
  // set before the thread exists.
  thread_ = std::thread([this] { run(); });
  return true;
}

void InstanceListener::run() {
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if ((fds[1].revents & POLLIN) == 0) continue;
    const int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    const bool present = same_user(conn) && read_request(conn);
    ::close(conn);
    if (present && on_present_) on_present_();
  }
}

// The join comes before the closes because run() still polls these descriptors. on_present runs on
// the joined thread, so it must not call stop().
void InstanceListener::stop() {
  if (listen_fd_ < 0) return;
  const char c = 'x';
  ssize_t ignored = ::write(wake_[1], &c, 1);
  (void)ignored;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  listen_fd_ = -1;
  wake_[0] = wake_[1] = -1;
  // Only our own socket file: an instance started once our lock was gone
  // has bound a new one there.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == socket_inode_)
    ::unlink(path_.c_str());
}

}  // namespace quenk
