#include "app/local_data/session_logs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quenk::local_data {
namespace {

// Creates or truncates `path` (mode 0600 for a new file) and writes all of
// `bytes`; the system's error text on failure, "" on success.
std::string write_whole(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string text = std::strerror(errno);
      ::close(fd);
      return text;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

SavedOrError save_session_log(const std::string& content, const std::optional<std::string>& raw_content) {
  auto folder = ensure_user_folder("sessions");
  if (!folder.ok()) return {std::nullopt, folder.error};
  const std::string stamp = std::to_string(millis_since_epoch());
  const auto log = *folder.path / ("session-" + stamp + ".log");
  if (auto failed = write_whole(log, content); !failed.empty()) return {std::nullopt, failed};
  if (raw_content) write_whole(*folder.path / ("session-" + stamp + ".raw.log"), *raw_content);
  std::error_code ec;
  const auto size = std::filesystem::file_size(log, ec);
  return {saved_file(log, ec ? 0 : static_cast<std::uint64_t>(size)), {}};
}

}  // namespace quenk::local_data
