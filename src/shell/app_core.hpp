#pragma once
// The application core of the window shell: shared states, the plugin
// registry, the set-up step, the run loop and the exit. Main thread unless
// noted.
#include <functional>
#include <optional>
#include <string>

#include "base/app_context.hpp"
#include "base/commands/dispatcher.hpp"
#include "shell/task_pool.hpp"

namespace quenk::shell {

// The shared states for the whole run (set by run_app).
AppContext* app_context();
// The async runtime (thread-safe). Created on first use.
TaskPool& task_pool();
// The Executor the command dispatcher runs on.
commands::Executor make_executor();

// Orderly exit: runs ctx.run_exit_steps once and ends the event loop; the
// loop's caller returns `code`.
void request_exit(int code);
// Exit steps, then the program starts itself again in place.
void request_restart();

// Quit as the user asks for it (the menu's Quit, closing the main window):
// the main window's page is told ("quit-requested") so it can ask about
// programs still running in its tabs; it answers with process.hold_quit at
// once and later quits (process.exit) or lets the request go. The starting
// and diagnostics pages have nobody to ask: the program quits at once. A
// page that does not answer within kQuitAnswerMs does not keep the program
// from quitting when its web process has stopped answering (a hung page);
// one whose web process still answers (a page on a machine busy with
// builds, slow to run its script) is waited for again, up to
// kQuitAnswerMaxMs in all.
inline constexpr unsigned kQuitAnswerMs = 5000;
inline constexpr unsigned kQuitAnswerMaxMs = 30000;
void request_quit();
// The page handles the quit request in flight: its fallback is called off.
void hold_quit();
// Whether the exit has begun (a closing main window then closes).
bool exit_requested();

struct RunOptions {
  // Runs once when the loop is ready. An error text (or an exception it
  // lets out) writes the crash entry "Failed to setup app: <error>" and ends
  // the run with status 1 (after the exit steps).
  std::function<std::optional<std::string>()> setup;
  // Whether a quit signal came before the shell's own handlers were in
  // place; checked once they are, so such a signal still ends the run.
  std::function<bool()> quit_signalled_before;
};

// Initialises GTK (no display: the crash entry "Failed to build the
// application: cannot open the display ..." and status 1), gives every
// window the configuration's icon, runs the set-up step and the loop until
// the last window closes, a quit is asked for or SIGTERM/SIGINT/SIGHUP
// arrives; runs the exit steps once; returns the exit code.
int run_app(AppContext& ctx, RunOptions opts);

}  // namespace quenk::shell
