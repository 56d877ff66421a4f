#pragma once
// Shared states created at start-up and handed to the window shell.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/child_process.hpp"
#include "base/events.hpp"

namespace quenk::pty {
class PtyManager;
}

namespace quenk {

struct AppConfig;  // app/app_config.hpp
struct TrayState;  // app/usage_tray.hpp

// The Node.js sidecar we started. `port` is 0 while no sidecar of ours
// answers (the launch failed, or it ended and is being started again); it is
// read without the lock. The child slot is guarded by `mutex` and emptied by
// the exit steps (or replaced by a restart, main thread). `secret` is the
// launch secret the sidecar requires (main thread; never logged or shown).
struct Sidecar {
  std::mutex mutex;
  std::unique_ptr<ChildProcess> child;  // empty when the launch failed
  std::atomic<uint16_t> port{0};
  std::string secret;
  // Set by the exit steps: a sidecar that ends now is not started again.
  std::atomic<bool> stopping{false};

  // The child's process id while it is held and has not ended.
  std::optional<pid_t> child_pid() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!child || child->exited()) return std::nullopt;
    return child->pid();
  }
  bool ready() const { return port != 0; }
};

struct AppContext {
  std::shared_ptr<Sidecar> sidecar = std::make_shared<Sidecar>();
  // Why the sidecar did not start; shown by the diagnostics page.
  std::optional<std::string> startup_error;
  // True while the first launch of the sidecar runs beside the window: the
  // main window then opens on the starting page (main thread).
  bool sidecar_starting = false;
  std::shared_ptr<quenk::pty::PtyManager> pty;
  // The AI-usage tray's slot, empty until set-up creates the icon.
  std::shared_ptr<TrayState> tray;
  // The compiled-in configuration, built on the configuration thread.
  std::shared_ptr<const AppConfig> config;
  // Events to every window (any thread); empty = dropped. Set by the
  // composition root before the first command.
  EventSink emit;
  // Orderly exit: kill and wait for the sidecar child, remove the
  // single-instance lock. Idempotent; main thread; call on every orderly
  // exit path (last window closed, menu Quit, tray Quit, process exit or
  // restart). Start-up also runs it after run_window_shell returns.
  std::function<void()> run_exit_steps;
};

}  // namespace quenk
