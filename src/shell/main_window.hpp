#pragma once
// The set-up step: the application menu, the tray, then the main window on
// the starting page while the sidecar starts, on the sidecar's page or, when
// the sidecar did not start, on the diagnostics page. Main thread.
#include <functional>
#include <optional>
#include <string>

#include "base/app_context.hpp"
#include "shell/diagnostics_page.hpp"
#include "shell/window_shell.hpp"  // setup_app
#include "shell/windows.hpp"

namespace quenk::shell {

inline constexpr const char* kMainWindowLabel = "quenkdesk";

// Shows, focuses and unminimises `w`, in that order.
void bring_forward(Window& w);

// The starting page while the sidecar starts; then "http://127.0.0.1:{port}/"
// for a running sidecar, else the diagnostics page's data: URL built from
// what `diagnostics` gathers.
std::string main_window_url(const AppContext& ctx, const DiagnosticsSource& diagnostics);

// The main window's options for a URL (label, title, sizes, transparency,
// menu, maximised).
WindowOptions main_window_options(const std::string& url);

// A script the main window runs at the start of every page it loads, in the
// page's own world (after the bridge). Only the process tests' build of the
// program sets one, to drive and read the real window; the shipped program
// never does.
void set_main_window_extra_script(std::string script);

// Creates the main window; nullptr and `error` on failure.
Window* create_main_window(const std::string& url, std::string* error);

}  // namespace quenk::shell
