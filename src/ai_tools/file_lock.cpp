/*
 * Polls a non-blocking flock until it is granted or the limit passes; the returned object then
 * owns the descriptor, and closing it on destruction ends the lock.
 */
#include "ai_tools/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace quenk::ai_tools {

std::unique_ptr<FileLock> FileLock::take(const std::filesystem::path& path, std::chrono::milliseconds limit,
                                         std::string* error) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_CLOEXEC
  // keeps a program started by exec from holding the lock on.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<FileLock>(new FileLock(fd));
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      ::close(fd);
      if (error) *error = std::strerror(err);
      return nullptr;
    }
    // Tested after the attempt, so a limit of zero still tries once.
    if (std::chrono::steady_clock::now() >= until) {
      ::close(fd);
      if (error) *error = "timed out";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace quenk::ai_tools
