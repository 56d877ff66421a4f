#pragma once
// A second start brings the running instance's window forward instead of
// leaving silently. The running instance listens on a unix socket beside its
// lock file (quenkdesk.sock in ~/.quenk or the user's runtime folder, mode
// 0600; never in the shared /tmp fallback); a second start that finds the
// lock held connects and writes "present\n". Only connections of the same
// user are heard, and only that one word does anything.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "base/runtime_paths.hpp"

namespace quenk {

// The socket beside a lock file, or none where the lock lives in the shared
// /tmp fallback (anyone could stand in for it there).
std::optional<std::filesystem::path> instance_socket_path(const paths::RuntimePath& lock);
std::optional<std::filesystem::path> instance_socket_path();

// Asks the instance listening at `socket` to present its window; false when
// nothing listens there (or it did not take the request within a second).
bool signal_running_instance(const std::filesystem::path& socket);

// Listens at `socket` until stopped or destroyed, calling `on_present` on its
// own thread for each request. A stale socket file left by a crash is
// replaced. Failures (a path too long, a folder not writable) leave it not
// listening, which only costs a second start its request.
class InstanceListener {
 public:
  InstanceListener() = default;
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  ~InstanceListener() { stop(); }

  bool start(const std::filesystem::path& socket, std::function<void()> on_present);
  // Stops listening and removes the socket file (when it is still ours).
  void stop();
  bool listening() const { return listen_fd_ >= 0; }

 private:
  void run();
  std::filesystem::path path_;
  std::function<void()> on_present_;
  ino_t socket_inode_ = 0;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quenk
