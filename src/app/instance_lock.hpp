#pragma once
// Single-instance lock: an flock on ~/.quenk/quenkdesk.lock (see
// runtime_paths.hpp for the fallbacks), held from start-up until the lock is
// removed at exit. The file holds the owner's process id in decimal, without
// sign, padding or line break, for the message a second start logs.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/runtime_paths.hpp"

namespace quenk {

// Trims white space at both ends and parses a signed 32-bit decimal number:
// an optional "+" or "-", then digits only. Empty text, a lone sign, any
// other character or an overflow give none.
std::optional<int32_t> parse_lock_pid(std::string_view text);

// True when signal 0 to the process reports no error (EPERM counts as gone).
bool process_alive(pid_t pid);

enum class LockDecision { proceed, stop };

// Decision for a lock file's content (none when the file is missing or
// unreadable); used only where the file system has no flock.
LockDecision decide_lock(const std::optional<std::string_view>& content,
                         const std::function<bool(pid_t)>& alive = process_alive, int32_t* owner = nullptr);

// Takes the flock and writes our own pid (failures ignored); stop, with the
// warn record naming the pid in the file, when another instance holds it.
// A file that cannot be opened lets start-up go on without a lock.
LockDecision acquire_instance_lock(const paths::RuntimePath& lock);
LockDecision acquire_instance_lock();

// Deletes the lock file and lets the lock go; every error (a missing file
// included) is ignored.
void remove_instance_lock(const paths::RuntimePath& lock);
void remove_instance_lock();

}  // namespace quenk
