#include "app/startup.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "ai_tools/login_shell_path.hpp"
#include "app/instance_lock.hpp"
#include "app/instance_signal.hpp"
#include "app/sidecar_launcher.hpp"
#include "app/usage_tray.hpp"
#include "app/window_shell_entry.hpp"
#include "base/app_config.hpp"
#include "base/crash_hook.hpp"
#include "base/log.hpp"
#include "pty_manager/pty_manager.hpp"

namespace quenk {
namespace {

constexpr size_t kConfigThreadStack = 8u * 1024u * 1024u;
constexpr std::chrono::milliseconds kSidecarStopGrace{2000};

// SIGTERM, SIGINT and SIGHUP before the window shell takes them over: the
// request is remembered and start-up ends in order at its next step.
volatile sig_atomic_t g_exit_requested = 0;

void on_early_exit_signal(int) { g_exit_requested = 1; }

void catch_early_exit_signals() {
  struct sigaction action {};
  action.sa_handler = on_early_exit_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

void* thread_trampoline(void* arg) {
  auto* fn = static_cast<const std::function<void()>*>(arg);
  (*fn)();
  return nullptr;
}

// QUENK_TEST_PANIC: lets tests exercise the crash log. "main" panics on the
// main thread (the process ends with status 101); "worker" panics on one
// worker thread and lets another throw, then reports that the process lives
// on and exits 0; "signal" raises SIGSEGV. Returns an exit status when the
// hook handled the run.
std::optional<int> run_test_panic_hook() {
  const char* mode = std::getenv("QUENK_TEST_PANIC");
  if (mode == nullptr || *mode == '\0') return std::nullopt;
  if (std::strcmp(mode, "main") == 0) QUENK_PANIC("test panic on the main thread");
  if (std::strcmp(mode, "signal") == 0) {
    raise(SIGSEGV);
    return 1;
  }
  if (std::strcmp(mode, "worker") == 0) {
    std::thread panicking(
        [] { run_guarded_thread_body("test-panic", [] { QUENK_PANIC("test panic on a worker thread"); }); });
    panicking.join();
    std::thread throwing([] {
      run_guarded_thread_body("test-throw",
                              [] { throw std::runtime_error("test exception on a worker thread"); });
    });
    throwing.join();
    std::fputs("test panic: worker threads ended, process still running\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StackThread> start_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_t thread;
  bool created =
      pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
      pthread_create(&thread, &attr, thread_trampoline, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return std::nullopt;
  return StackThread{thread};
}

void StackThread::join() { pthread_join(handle, nullptr); }

bool run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn) {
  std::optional<StackThread> thread = start_thread_with_stack(stack_bytes, fn);
  if (!thread) return false;
  thread->join();
  return true;
}

std::function<void()> make_exit_steps(std::shared_ptr<Sidecar> sidecar,
                                      std::shared_ptr<sidecar::LaunchThread> launch) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [sidecar = std::move(sidecar), launch = std::move(launch), done] {
    if (done->exchange(true)) return;
    if (sidecar) sidecar->stopping = true;
    // A launch still running sees `stopping` at its next readiness try.
    if (launch) launch->finish();
    if (sidecar) {
      std::lock_guard<std::mutex> lock(sidecar->mutex);
      std::unique_ptr<ChildProcess> child = std::move(sidecar->child);
      if (child) {
        // The sidecar's own shutdown hangs up every terminal it holds; it
        // gets about two seconds before it is killed outright.
        log::info("killing node sidecar pid=" + std::to_string(child->pid()));
        child->terminate_and_wait(kSidecarStopGrace);
      }
    }
    remove_instance_lock();
  };
}

int run(const StartupOptions& options) {
  install_crash_hook();
  if (auto status = run_test_panic_hook()) return *status;

  if (acquire_instance_lock() == LockDecision::stop) {
    // The running instance brings its window forward.
    if (auto socket = instance_socket_path()) {
      if (!signal_running_instance(*socket))
        log::info("the running instance did not answer the request to show its window");
    }
    return 0;
  }
  catch_early_exit_signals();
  // The user's login-shell PATH is looked up once, beside start-up, so the
  // first CLI status finds what the terminal tabs find without waiting.
  ai_tools::start_login_shell_path();

  AppContext ctx;
  // Shared states: the terminal sessions' manager and the tray's empty slot.
  ctx.pty = std::make_shared<pty::PtyManager>();
  ctx.tray = std::make_shared<TrayState>();

  // The sidecar starts beside everything else; the window shell takes its
  // result. Quitting (the exit steps set `stopping`) calls the launch off.
  sidecar::StartOptions launch;
  launch.ports = options.sidecar_ports;
  launch.ready_poll = options.sidecar_ready_poll;
  launch.ready_deadline = options.sidecar_ready_deadline;
  launch.cancelled = [sidecar = ctx.sidecar] { return sidecar->stopping.load(); };
  auto first_launch = std::make_shared<sidecar::LaunchThread>(launch);
  ctx.sidecar_starting = true;
  ctx.run_exit_steps = make_exit_steps(ctx.sidecar, first_launch);

  // The configuration needs a deep stack; it is built while the sidecar
  // starts, and the main thread waits for it.
  std::shared_ptr<const AppConfig> config;
  std::string config_error;
  bool config_failed = false;
  std::function<void()> build = [&] {
    run_guarded_thread_body("app-config", [&] {
      try {
        config = std::make_shared<const AppConfig>(build_app_config());
      } catch (const PanicUnwind& p) {
        config_failed = true;
        config_error = p.message;
        throw;
      } catch (const std::exception& e) {
        config_failed = true;
        config_error = e.what();
        throw;
      } catch (...) {
        config_failed = true;
        config_error = "unknown error";
        throw;
      }
    });
  };
  std::optional<StackThread> config_thread = start_thread_with_stack(kConfigThreadStack, build);

  if (!config_thread) {
    ctx.run_exit_steps();
    QUENK_PANIC("unable to create thread with 8MiB stack");
  }
  config_thread->join();
  if (config_failed || !config) {
    std::string message = "building the application configuration failed: " + config_error + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    ctx.run_exit_steps();
    return 101;
  }
  ctx.config = std::move(config);

  if (g_exit_requested) {
    ctx.run_exit_steps();
    return 0;
  }
  int status = run_window_shell(ctx, launch, first_launch, options.tray_libraries, options.replace_setup,
                                [] { return g_exit_requested != 0; });
  ctx.run_exit_steps();
  return status;
}

}  // namespace quenk
