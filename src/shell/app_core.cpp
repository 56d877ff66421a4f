#include "shell/app_core.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "base/log.hpp"
#include "shell/main_thread.hpp"
#include "shell/menu.hpp"
#include "shell/text_split.hpp"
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

}  // namespace

const std::vector<std::string>& registered_plugins() {
  static const std::vector<std::string> plugins = {"shell", "clipboard-manager", "notification", "updater",
                                                   "process"};
  return plugins;
}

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

void request_restart() {
  g_restart = true;
  request_exit(0);
}

int run_app(AppContext& ctx, RunOptions opts) {
  g_ctx = &ctx;
  mark_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    log::error("cannot open the display");
    run_exit_steps_once();
    return 1;
  }
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_quit_signal, nullptr);
  set_menu_quit_handler([] { request_exit(0); });
  on_window_destroyed([](const std::string&) {
    // Closing the last window ends the run.
    if (g_windows_seen && window_labels().empty()) request_exit(0);
  });

  auto setup = std::move(opts.setup);
  post_main([setup] {
    if (setup) {
      if (auto err = setup()) {
        log::error("setup failed: " + *err);
        request_exit(1);
        return;
      }
    }
    g_windows_seen = !window_labels().empty();
    if (!g_windows_seen) request_exit(0);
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
