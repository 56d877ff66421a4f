#pragma once
// The window shell's entry. Start-up calls it on the main thread after the
// single-instance lock, the sidecar launch and the configuration thread. It
// initialises GTK, builds the windows, runs the event loop and returns the
// process exit code once the loop has ended. It must run ctx.run_exit_steps
// on every orderly exit path (start-up runs it once more afterwards; it is
// idempotent). SIGTERM, SIGINT and SIGHUP end the loop in order too.
//
// Set-up creates the AI-usage tray into ctx.tray (when it is there) from
// the first of `tray_libraries` that loads (empty: the usual ones); without
// one the program runs on without a tray.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sidecar_launcher.hpp"
#include "base/app_context.hpp"

namespace quenk {
// `launch` is what started the sidecar; a sidecar that ends is started
// again with it (app/sidecar_watch.hpp). `replace_setup`, given only by the
// tests' build of the program, runs in place of the set-up step.
// `quit_signalled_before` tells whether a quit signal came while start-up
// still held the signals; the shell asks once its own handlers are in place.
int run_window_shell(AppContext& ctx, const sidecar::StartOptions& launch,
                     const std::vector<std::string>& tray_libraries = {},
                     const std::function<std::optional<std::string>()>& replace_setup = nullptr,
                     const std::function<bool()>& quit_signalled_before = nullptr);
}  // namespace quenk
