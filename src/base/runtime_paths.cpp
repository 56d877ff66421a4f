/*
 * Picks the path of a run-time file and passes along two flags, which later decide how its folder
 * is made and how it is opened. A caller gets the RuntimePath first, then makes the folder, since
 * opening makes none. Rotation belongs before opening: a descriptor already open would go on
 * writing to the renamed file.
 */
#include "base/runtime_paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace quenk::paths {

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system names no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A user without an entry gives 0 with found left null. pw_dir points into buffer, so the path
  // copies it before buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

RuntimePath runtime_file(RuntimeFile file, const std::optional<std::filesystem::path>& home,
                         const std::optional<std::filesystem::path>& runtime_dir) {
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
  if (home) return RuntimePath{*home / ".quenk" / name, false, true};
  const std::filesystem::path fixed(tmp);
  // Keeps the /tmp name: the crash log becomes quenk-crash.log here, but crash.log under ~/.quenk.
  if (runtime_dir) return RuntimePath{*runtime_dir / fixed.filename(), false, false};
  return RuntimePath{fixed, true, false};
}

std::optional<std::filesystem::path> xdg_runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || dir[0] != '/') return std::nullopt;
  return std::filesystem::path(dir);
}

RuntimePath runtime_file(RuntimeFile file) { return runtime_file(file, home_dir(), xdg_runtime_dir()); }

void ensure_runtime_dir(const RuntimePath& file) {
  if (!file.own_folder || !file.path.has_parent_path()) {
    ensure_parent_dir(file.path);
    return;
  }
  const std::filesystem::path dir = file.path.parent_path();
  // Makes only the folders above dir, so that mkdir below creates dir itself with 0700.
  ensure_parent_dir(dir);
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  // mkdir does not change an existing folder, so its mode is narrowed here, for example from 0755.
  // lstat makes a symbolic link fail the folder test.
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 077) != 0)
    ::chmod(dir.c_str(), 0700);
}

void ensure_parent_dir(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
}

std::optional<std::filesystem::path> user_data_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".quenkdesk";
}

int open_runtime_file(const RuntimePath& file, int flags) {
  flags |= O_CLOEXEC;
  if (file.shared_tmp) flags |= O_NOFOLLOW;
  const int fd = ::open(file.path.c_str(), flags, static_cast<mode_t>(0600));
  // open applies its mode only to a file it creates, so an older 0644 file is narrowed here,
  // through the descriptor.
  if (fd >= 0 && (flags & O_CREAT) != 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
      ::fchmod(fd, 0600);
  }
  return fd;
}

bool rotate_runtime_file(const RuntimePath& file, std::uintmax_t cap) {
  struct stat st {};
  if (::lstat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return false;
  if (static_cast<std::uintmax_t>(st.st_size) <= cap) return false;
  // rename() replaces the name .1 itself and never follows a link there;
  // in a shared sticky /tmp it fails on another user's .1.
  std::filesystem::path older = file.path;
  older += ".1";
  return ::rename(file.path.c_str(), older.c_str()) == 0;
}

}  // namespace quenk::paths
