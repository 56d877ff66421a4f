#include "base/runtime_paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace quenk::paths {

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

RuntimePath runtime_file(RuntimeFile file, const std::optional<std::filesystem::path>& home) {
  const char* name = "";
  const char* tmp = "";
  switch (file) {
    case RuntimeFile::instance_lock:
      name = "quenkdesk.lock";
      tmp = "/tmp/quenkdesk.lock";
      break;
    case RuntimeFile::crash_log:
      name = "crash.log";
      tmp = "/tmp/quenk-crash.log";
      break;
    case RuntimeFile::sidecar_log:
      name = "sidecar.log";
      tmp = "/tmp/quenk-sidecar.log";
      break;
  }
  if (home) return RuntimePath{*home / ".quenk" / name, false};
  return RuntimePath{std::filesystem::path(tmp), true};
}

RuntimePath runtime_file(RuntimeFile file) { return runtime_file(file, home_dir()); }

void ensure_parent_dir(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
}

std::optional<std::filesystem::path> user_data_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".quenkdesk";
}

int open_runtime_file(const RuntimePath& file, int flags, unsigned mode) {
  flags |= O_CLOEXEC;
  if (file.shared_tmp) flags |= O_NOFOLLOW;
  return ::open(file.path.c_str(), flags, static_cast<mode_t>(mode));
}

}  // namespace quenk::paths
