#include "shell/app_core.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <source_location>

#include "base/crash_hook.hpp"
#include "base/log.hpp"
#include "shell/event_hub.hpp"
#include "shell/main_thread.hpp"
#include "shell/main_window.hpp"
#include "shell/menu.hpp"
#include "shell/paint_mode.hpp"
#include "shell/text_split.hpp"
#include "shell/window_icon.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {
namespace {

AppContext* g_ctx = nullptr;
bool g_loop_running = false;
bool g_exit_requested = false;
bool g_restart = false;
bool g_exit_steps_done = false;
int g_exit_code = 0;
bool g_windows_seen = false;
// How long after start-up the heaps give back what start-up freed.
constexpr guint kStartupTrimDelaySeconds = 4;

void run_exit_steps_once() {
  if (g_exit_steps_done) return;
  g_exit_steps_done = true;
  if (g_ctx && g_ctx->run_exit_steps) g_ctx->run_exit_steps();
}

gboolean on_quit_signal(gpointer) {
  request_exit(0);
  return G_SOURCE_CONTINUE;
}

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return split_at(all, '\0');
}

[[noreturn]] void exec_self() {
  auto args = own_command_line();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  if (argv.empty()) argv.push_back(const_cast<char*>("quenkdesk"));
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  log::error(std::string("restart failed: ") + g_strerror(errno));
  _exit(1);
}

// A fatal start-up failure: one crash entry (crash log and standard error)
// with `message`; the caller then ends the run in order.
void record_fatal(const std::string& message, std::source_location where = std::source_location::current()) {
  write_crash_log(panic_description(where.file_name(), where.line(), where.column(), message));
}

std::string display_failure() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 && *x11, has_wayland = wayland && *wayland;
  if (!has_x11 && !has_wayland) return "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string text = "cannot open the display (";
  if (has_x11) text += std::string("DISPLAY=") + x11;
  if (has_x11 && has_wayland) text += ", ";
  if (has_wayland) text += std::string("WAYLAND_DISPLAY=") + wayland;
  return text + ")";
}

// Runs the set-up step; its error text, also for an exception it lets out.
std::optional<std::string> run_setup(const std::function<std::optional<std::string>()>& setup) {
  if (!setup) return std::nullopt;
  try {
    return setup();
  } catch (const PanicUnwind& p) {
    return p.message;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown error");
  }
}

}  // namespace

AppContext* app_context() { return g_ctx; }

TaskPool& task_pool() {
  // Never destroyed: a task blocked in a network call must not hold up exit.
  static TaskPool* pool = new TaskPool(4);
  return *pool;
}

commands::Executor make_executor() {
  commands::Executor ex;
  ex.run_async = [](std::function<void()> fn) { task_pool().submit(std::move(fn)); };
  ex.post_main = [](std::function<void()> fn) { post_main(std::move(fn)); };
  return ex;
}

void request_exit(int code) {
  QUENK_MAIN_THREAD_ONLY();
  if (g_exit_requested) return;
  g_exit_requested = true;
  g_exit_code = code;
  run_exit_steps_once();
  if (g_loop_running) gtk_main_quit();
}

namespace {
guint g_quit_fallback = 0;
unsigned g_quit_waited_ms = 0;

// Whether the main window's web process still answers WebKit's own checks
// (it is busy, not hung).
bool main_page_responsive() {
  const Window* w = find_window(kMainWindowLabel);
  return w && w->web_view() && webkit_web_view_get_is_web_process_responsive(w->web_view());
}

gboolean on_quit_unanswered(gpointer) {
  g_quit_waited_ms += kQuitAnswerMs;
  if (g_quit_waited_ms < kQuitAnswerMaxMs && main_page_responsive()) {
    log::info("the page has not answered the quit request yet; its web process is busy: waiting on");
    // A page still starting may not have listened yet when it was asked:
    // it is asked again (it takes one request at a time).
    emit_event_to(kMainWindowLabel, "quit-requested", nlohmann::json::object());
    return G_SOURCE_CONTINUE;
  }
  g_quit_fallback = 0;
  log::info("the page did not answer the quit request: quitting");
  request_exit(0);
  return G_SOURCE_REMOVE;
}
}  // namespace

bool exit_requested() { return g_exit_requested; }

void request_quit() {
  QUENK_MAIN_THREAD_ONLY();
  if (g_exit_requested) return;
  const Window* main_window = find_window(kMainWindowLabel);
  if (!main_window || !window_page_trusted(*main_window)) {
    request_exit(0);
    return;
  }
  // A request while the page still answers the last one asks it again.
  if (g_quit_fallback != 0) g_source_remove(g_quit_fallback);
  g_quit_waited_ms = 0;
  g_quit_fallback = g_timeout_add(kQuitAnswerMs, on_quit_unanswered, nullptr);
  emit_event_to(kMainWindowLabel, "quit-requested", nlohmann::json::object());
}

void hold_quit() {
  QUENK_MAIN_THREAD_ONLY();
  if (g_quit_fallback == 0) return;
  g_source_remove(g_quit_fallback);
  g_quit_fallback = 0;
}

void request_restart() {
  g_restart = true;
  request_exit(0);
}

int run_app(AppContext& ctx, RunOptions opts) {
  g_ctx = &ctx;
  mark_main_thread();
  // The program's name gives the windows their class ("quenkdesk",
  // "Quenkdesk"), which the desktop entry names to match them.
  if (ctx.config && !ctx.config->package.crate_name.empty())
    g_set_prgname(ctx.config->package.crate_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    record_fatal("Failed to build the application: " + display_failure());
    run_exit_steps_once();
    return 1;
  }
  choose_paint_mode();
  steady_text_caret();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_quit_signal, nullptr);
  if (opts.quit_signalled_before && opts.quit_signalled_before()) request_exit(0);
  if (ctx.config) apply_default_window_icon(*ctx.config);
  set_menu_quit_handler([] { request_quit(); });
  on_window_destroyed([](const std::string&) {
    // Closing the last window ends the run.
    if (g_windows_seen && window_labels().empty()) request_exit(0);
  });

  auto setup = std::move(opts.setup);
  post_main([setup] {
    if (auto err = run_setup(setup)) {
      record_fatal("Failed to setup app: " + *err);
      request_exit(1);
      return;
    }
    g_windows_seen = !window_labels().empty();
    if (!g_windows_seen) request_exit(0);
    // Start-up (the configuration, the sidecar's launch, the first page)
    // frees most of what it allocated, on threads that have ended; their
    // heaps keep those pages until told to give them back.
    g_timeout_add_seconds(
        kStartupTrimDelaySeconds,
        [](gpointer) -> gboolean {
          malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });

  if (!g_exit_requested) {
    g_loop_running = true;
    gtk_main();
    g_loop_running = false;
  }
  run_exit_steps_once();
  if (g_restart) exec_self();
  return g_exit_code;
}

}  // namespace quenk::shell
