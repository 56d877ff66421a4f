/*
 * Reads a whole file into memory and hands it back only if it is valid UTF-8, and tests whether a
 * path can be stat'ed; a failure's reason is stored only when the caller gave somewhere to put it.
 */
#include "ai_tools/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/host_checks.hpp"

namespace quenk::ai_tools {

namespace {

base::Error errno_text(int err) { return base::errno_error(err, std::strerror(err)); }

}  // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& path, base::Error* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno_text(errno);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal that interrupts the read is no failure; what was gathered so far stays in `out`.
      if (errno == EINTR) continue;
      // Saved first because close() may overwrite errno.
      int err = errno;  // EISDIR for a folder
      ::close(fd);
      if (error) *error = errno_text(err);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Checked on the complete text, since a multi-byte character can straddle two 64 KiB reads.
  if (!host::valid_utf8(out)) {
    if (error) *error = {base::ErrorCode::invalid_data, "stream did not contain valid UTF-8"};
    return std::nullopt;
  }
  return out;
}

bool status_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace quenk::ai_tools
