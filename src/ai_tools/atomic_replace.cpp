/*
 * Puts whole contents into files by way of a temporary file in the same folder, so that a reader
 * finds either the old bytes or the new ones. stage() makes, fills and flushes the temporary file
 * for two of the public functions, while replace_through_temp does those steps itself on a name
 * its caller picks. The finished file then gets its final name through rename() or link(), and the
 * folder is synced last.
 */
#include "ai_tools/atomic_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace quenk::ai_tools {

namespace fs = std::filesystem;

namespace {

// Takes a saved errno, because the close() and unlink() calls made while cleaning up can overwrite
// the global one.
base::Error error_text(int err) { return base::errno_error(err, std::strerror(err)); }

// Creates a fresh temporary file in `dir`; its descriptor or -1 with errno.
int create_temp(const fs::path& dir, const std::string& stem, mode_t mode, fs::path& out) {
  std::random_device seed;
  std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed() ^ static_cast<uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[24];
    // For settings.json this gives a name such as .settings.json.00a1b2c3d4e5.tmp, with 48 random
    // bits as twelve hex digits. The suffix with its final zero needs 18 of the 24 bytes.
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
    out = dir / ("." + stem + suffix);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    // Only a name that is already taken is worth another try; other errors go to the caller with
    // errno intact.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // write() may accept fewer bytes than it was given, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new name is already in place when this runs, so a failure here is not reported.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `bytes` to a temporary file in the target's folder and hands back
// its path; `exact_mode` (when given) is set regardless of the umask.
std::optional<base::Error> stage(const fs::path& target, std::string_view bytes, mode_t create_mode,
                                 std::optional<mode_t> exact_mode, fs::path& temp) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int fd = create_temp(dir, target.filename().string(), create_mode, temp);
  if (fd < 0) return error_text(errno);
  int err = 0;
  // The mode is set before the contents, so no byte is ever readable under other bits. Once err is
  // set the later steps are skipped, and the first error is the one returned.
  if (exact_mode && ::fchmod(fd, *exact_mode) != 0) err = errno;
  if (!err && !write_all(fd, bytes)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return error_text(err);
  }
  return std::nullopt;
}

}  // namespace

fs::path resolve_link_chain(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) break;
    // A relative link counts from its own folder: /a/link pointing to ../b/x gives /a/../b/x.
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

std::optional<base::Error> replace_file_atomically(const fs::path& path, std::string_view bytes,
                                                   mode_t new_file_mode) {
  const fs::path target = resolve_link_chain(path);
  struct stat st {};
  std::optional<mode_t> keep;
  // An old file's bits, such as 0600, carry over exactly. Without an old file `keep` stays empty
  // and the umask applies: 0666 under umask 022 gives 0644.
  if (::stat(target.c_str(), &st) == 0) keep = st.st_mode & 07777;
  fs::path temp;
  if (auto err = stage(target, bytes, keep.value_or(new_file_mode), keep, temp)) return err;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return error_text(err);
  }
  sync_dir(target.has_parent_path() ? target.parent_path() : fs::path("."));
  return std::nullopt;
}

std::optional<TempReplaceError> replace_through_temp(const fs::path& path, const fs::path& temp,
                                                     std::string_view bytes, mode_t mode) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return TempReplaceError{false, error_text(errno)};
  int err = 0;
  // A temporary file left from an earlier run may have wider bits: narrow them first.
  if (::fchmod(fd, mode) != 0) err = errno;
  if (!err && !write_all(fd, bytes)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return TempReplaceError{false, error_text(err)};
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return TempReplaceError{true, error_text(errno)};
  sync_dir(path.has_parent_path() ? path.parent_path() : fs::path("."));
  return std::nullopt;
}

std::optional<base::Error> write_new_file_atomically(const fs::path& path, std::string_view bytes,
                                                     mode_t mode) {
  fs::path temp;
  // The file is created with the owner's bits only, and stage() sets the full mode before writing:
  // 0644 starts out as 0600.
  if (auto err = stage(path, bytes, mode & 0700, mode, temp)) return err;
  // link() refuses an existing name, so a file made meanwhile is never replaced.
  if (::link(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return error_text(err);
  }
  ::unlink(temp.c_str());
  sync_dir(path.has_parent_path() ? path.parent_path() : fs::path("."));
  return std::nullopt;
}

}  // namespace quenk::ai_tools
