#pragma once
// Home folder rule and the run-time files.
//
// Home folder: HOME when set and not empty, else the current user's entry in
// the user database, else none. Run-time files live in ~/.quenk/<file>, or at
// a fixed /tmp path when there is no home folder. The product's user data
// lives in ~/.quenkdesk.
#include <filesystem>
#include <optional>

namespace quenk::paths {

enum class RuntimeFile { instance_lock, crash_log, sidecar_log };

struct RuntimePath {
  std::filesystem::path path;
  // True for the shared /tmp fallbacks: such files must be opened without
  // following symbolic links (O_NOFOLLOW).
  bool shared_tmp = false;
};

std::optional<std::filesystem::path> home_dir();

// ~/.quenk/quenkdesk.lock or /tmp/quenkdesk.lock; ~/.quenk/crash.log or
// /tmp/quenk-crash.log; ~/.quenk/sidecar.log or /tmp/quenk-sidecar.log.
RuntimePath runtime_file(RuntimeFile file);
RuntimePath runtime_file(RuntimeFile file, const std::optional<std::filesystem::path>& home);

// Creates the parent folder of a run-time file with all missing ancestors;
// failures are ignored (the later open fails on its own).
void ensure_parent_dir(const std::filesystem::path& file);

// ~/.quenkdesk, or none without a home folder. Not created here.
std::optional<std::filesystem::path> user_data_dir();

// Opens a run-time file with O_CLOEXEC (plus O_NOFOLLOW for the /tmp
// fallbacks). Returns the descriptor or -1 with errno set.
int open_runtime_file(const RuntimePath& file, int flags, unsigned mode = 0666);

}  // namespace quenk::paths
