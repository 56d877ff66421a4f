#pragma once
// The window shell as the application sees it: no GTK or WebKit types.
// Start-up hands it the shared states, routes the page's calls to the
// command dispatcher and runs it until exit (app/window_shell_entry.cpp).
#include <functional>
#include <optional>
#include <string>

#include "base/app_context.hpp"
#include "shell/app_core.hpp"  // run_app, make_executor, exit requests
#include "shell/diagnostics_page.hpp"
#include "shell/event_hub.hpp"       // make_event_sink
#include "shell/ipc.hpp"             // set_app_command_router
#include "shell/shell_commands.hpp"  // register_shell_commands

namespace quenk::shell {

// The set-up step run_app runs once: the application menu, the tray, then
// the main window: on the starting page while ctx.sidecar_starting, else on
// the sidecar's page or, when the sidecar did not start, on the diagnostics
// page built from what `diagnostics` gathers. An error text is fatal. Main
// thread.
std::optional<std::string> setup_app(AppContext& ctx, const DiagnosticsSource& diagnostics);

// The tray is created by its own module; it registers here, and set-up
// calls it before the main window. Its failure text is logged ("tray setup
// failed: ...") and set-up goes on. nullptr: none.
void set_tray_setup(std::function<std::optional<std::string>()> create_tray);

// Shows, focuses and unminimises the main window, in that order, ignoring
// what the desktop refuses. False when there is no main window.
bool bring_main_window_forward();

}  // namespace quenk::shell
