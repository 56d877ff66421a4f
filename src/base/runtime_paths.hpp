#pragma once
// Home folder rule and the run-time files.
//
// Home folder: HOME when set and not empty, else the current user's entry in
// the user database, else none. Run-time files live in ~/.quenk/<file>
// (a folder only the user may enter, 0700, files 0600); without a home folder
// in $XDG_RUNTIME_DIR (the user's private run-time folder) under the names of
// the /tmp fallbacks, and only without either at those fixed /tmp paths. The
// product's user data lives in ~/.quenkdesk.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quenk::paths {

enum class RuntimeFile { instance_lock, crash_log, sidecar_log };

struct RuntimePath {
  std::filesystem::path path;
  // True for the shared /tmp fallbacks: such files must be opened without
  // following symbolic links (O_NOFOLLOW).
  bool shared_tmp = false;
  // True when the parent folder is ours alone (~/.quenk): it is made 0700.
  bool own_folder = false;
};

std::optional<std::filesystem::path> home_dir();

// ~/.quenk/quenkdesk.lock, else <runtime dir>/quenkdesk.lock, else
// /tmp/quenkdesk.lock; likewise crash.log (quenk-crash.log) and sidecar.log
// (quenk-sidecar.log). The one-argument form reads HOME and XDG_RUNTIME_DIR.
RuntimePath runtime_file(RuntimeFile file);
RuntimePath runtime_file(RuntimeFile file, const std::optional<std::filesystem::path>& home,
                         const std::optional<std::filesystem::path>& runtime_dir = std::nullopt);

// $XDG_RUNTIME_DIR when it names an absolute path, else none.
std::optional<std::filesystem::path> xdg_runtime_dir();

// Creates the folder of a run-time file: ~/.quenk with mode 0700 (an
// existing one of ours is narrowed to 0700), any other parent as
// ensure_parent_dir does. Failures are ignored.
void ensure_runtime_dir(const RuntimePath& file);

// Creates the parent folder of a run-time file with all missing ancestors;
// failures are ignored (the later open fails on its own).
void ensure_parent_dir(const std::filesystem::path& file);

// ~/.quenkdesk, or none without a home folder. Not created here.
std::optional<std::filesystem::path> user_data_dir();

// Opens a run-time file with O_CLOEXEC (plus O_NOFOLLOW for the /tmp
// fallbacks). A file it may create is made 0600, and an existing one of
// ours that others could read is narrowed to 0600. Returns the descriptor or
// -1 with errno set.
int open_runtime_file(const RuntimePath& file, int flags);

// Log rotation for a run-time file that is only ever appended to: when the
// file is a regular file of ours larger than `cap` bytes, it becomes
// <name>.1 (replacing an earlier one) and the next open starts a new file.
// Returns true when it rotated. Failures leave the file where it is.
bool rotate_runtime_file(const RuntimePath& file, std::uintmax_t cap);

}  // namespace quenk::paths
