#pragma once
// The window shell's entry. Start-up calls it on the main thread after the
// single-instance lock and the configuration thread, while the sidecar
// launch runs beside it. It initialises GTK, builds the windows (the main
// window on the starting page until the launch's result comes), runs the
// event loop and returns the process exit code once the loop has ended. It must run ctx.run_exit_steps
// on every orderly exit path (start-up runs it once more afterwards; it is
// idempotent). SIGTERM, SIGINT and SIGHUP end the loop in order too.
//
// Set-up creates the AI-usage tray into ctx.tray (when it is there) from
// the first of `tray_libraries` that loads (empty: the usual ones); without
// one the program runs on without a tray.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sidecar_launch_thread.hpp"
#include "app/sidecar_launcher.hpp"
#include "base/app_context.hpp"

namespace quenk {
// `first_launch` is the launch running beside the window (may be null);
// after set-up its result is taken on the main thread. `launch` is what it
// was started with; a sidecar that ends is started again with it
// (app/sidecar_watch.hpp). `replace_setup`, given only by the
// tests' build of the program, runs in place of the set-up step.
// `quit_signalled_before` tells whether a quit signal came while start-up
// still held the signals; the shell asks once its own handlers are in place.
int run_window_shell(AppContext& ctx, const sidecar::StartOptions& launch,
                     const std::shared_ptr<sidecar::LaunchThread>& first_launch,
                     const std::vector<std::string>& tray_libraries = {},
                     const std::function<std::optional<std::string>()>& replace_setup = nullptr,
                     const std::function<bool()>& quit_signalled_before = nullptr);
}  // namespace quenk
