/*
 * Puts a launched sidecar into ctx.sidecar, watches its process and replaces it when it ends. Both
 * the first launch and a restart pass through take_over, which fills the slot, trusts the origin
 * and registers the exit callback. That callback posts on_sidecar_ended to the main thread, which
 * empties the slot and launches again on a helper thread; the result is posted back to
 * apply_restart and so into take_over again.
 */
#include "app/sidecar_watch.hpp"

#include <chrono>
#include <deque>
#include <thread>

#include "app/diagnostics_inputs.hpp"
#include "base/log.hpp"
#include "shell/diagnostics_page.hpp"
#include "shell/main_thread.hpp"
#include "shell/sidecar_origin.hpp"
#include "shell/test_hooks.hpp"

namespace quenk {
namespace {

constexpr size_t kMaxRestarts = 3;
constexpr std::chrono::seconds kRestartWindow{60};

// Main thread only.
std::deque<std::chrono::steady_clock::time_point> g_restarts;

// Sliding window over past restarts; a granted call records itself, so call it once per ended
// sidecar. With restarts at 0, 20 and 40 s, an end at 50 s is refused; at 61 s the first entry has
// aged out and a restart is granted.
bool restart_allowed() {
  const auto now = std::chrono::steady_clock::now();
  while (!g_restarts.empty() && now - g_restarts.front() > kRestartWindow) g_restarts.pop_front();
  if (g_restarts.size() >= kMaxRestarts) return false;
  g_restarts.push_back(now);
  return true;
}

void show_diagnostics(AppContext& ctx, const std::string& error) {
  ctx.startup_error = error;
  shell::show_in_main_window(shell::diagnostics_data_url(gather_diagnostics_inputs(ctx.startup_error)));
}

// Lets the two callers share the hand-over yet report it differently: only a restart logs and
// emits test hooks.
struct TakeOver {
  enum class Outcome { quitting, failed, running } outcome;
  std::string error;  // failed
  uint16_t port = 0;  // running
  pid_t pid = 0;      // running
};

// What a launch started becomes ours: its child, port and secret, trusted
// and watched. While the application quits the new child is stopped instead.
TakeOver take_over(AppContext& ctx, const sidecar::StartOptions& launch, sidecar::StartResult& started) {
  Sidecar& sc = *ctx.sidecar;
  std::unique_ptr<ChildProcess> child = started.sidecar ? std::move(started.sidecar->child) : nullptr;
  // Checked before the error, so a launch that fails during quitting opens no diagnostics page.
  if (sc.stopping) {
    if (child) child->terminate_and_wait(std::chrono::milliseconds(2000));
    return {TakeOver::Outcome::quitting, {}, 0, 0};
  }
  if (started.error || !child) {
    return {TakeOver::Outcome::failed, started.error.value_or("the sidecar did not start"), 0, 0};
  }
  // Port and pid are read now because `child` is null once it has been moved into the slot.
  const uint16_t port = started.sidecar->port.load();
  const pid_t pid = child->pid();
  {
    // Child and secret change under one lock, so a reader holding it never pairs a new child with
    // an old secret. The block must close before watch_sidecar, which locks the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(sc.mutex);
    sc.child = std::move(child);
    sc.secret = started.sidecar->secret;
  }
  sc.port = port;
  ctx.startup_error.reset();
  // The origin is trusted before the callers load the sidecar's page, which they do after this
  // returns.
  shell::trust_sidecar(port, sc.secret);
  watch_sidecar(ctx, launch);
  return {TakeOver::Outcome::running, {}, port, pid};
}

void apply_restart(AppContext& ctx, const sidecar::StartOptions& launch, sidecar::StartResult started) {
  const TakeOver took = take_over(ctx, launch, started);
  if (took.outcome == TakeOver::Outcome::quitting) return;
  if (took.outcome == TakeOver::Outcome::failed) {
    log::error("sidecar could not be started again: " + took.error);
    shell::test_hooks::emit_line({{"hook", "sidecar-restart-failed"}, {"error", took.error}});
    show_diagnostics(ctx, took.error);
    return;
  }
  log::info("sidecar started again: pid=" + std::to_string(took.pid) + " port=" + std::to_string(took.port));
  shell::test_hooks::emit_line({{"hook", "sidecar-restarted"}, {"pid", took.pid}, {"port", took.port}});
  shell::show_in_main_window(shell::sidecar_page_url(took.port));
}

void on_sidecar_ended(AppContext& ctx, const sidecar::StartOptions& launch, pid_t pid, int status) {
  Sidecar& sc = *ctx.sidecar;
  uint16_t old_port = 0;
  {
    // The pid comparison drops a late notice about an earlier child, which would otherwise clear
    // its replacement.
    std::lock_guard<std::mutex> lock(sc.mutex);
    // The exit steps take the child out before they stop it: nothing to do.
    if (sc.stopping || !sc.child || sc.child->pid() != pid) return;
    sc.child.reset();
    sc.secret.clear();
  }
  // Reads the old port and marks the slot as having none in one atomic step.
  old_port = sc.port.exchange(0);
  log::warn("sidecar pid=" + std::to_string(pid) + " ended (status " + std::to_string(status) + ")");
  if (!restart_allowed()) {
    const std::string error =
        "the sidecar ended " + std::to_string(kMaxRestarts) + " times within a minute; see the sidecar log";
    // Its page stops first; the diagnostics (which probe Node.js) come after.
    shell::forget_sidecar(old_port, shell::restarting_page());
    shell::test_hooks::emit_line({{"hook", "sidecar-ended"}, {"pid", pid}, {"status", status}});
    show_diagnostics(ctx, error);
    return;
  }
  // The windows leave the old origin before the launch below, which may bring up a new server on
  // that very port.
  shell::forget_sidecar(old_port, shell::restarting_page());
  shell::test_hooks::emit_line({{"hook", "sidecar-ended"}, {"pid", pid}, {"status", status}});
  sidecar::StartOptions options = launch;
  // If the old sidecar ran on 3031 because 3030 was busy, and 3030 is free by now, the range alone
  // would pick 3030 and change the page's origin.
  options.reuse_port = old_port;
  // start_sidecar blocks until the launch is settled, so it must not run on the main thread. The
  // options are copied because this function returns long before that.
  std::thread([&ctx, options] {
    sidecar::StartResult started = sidecar::start_sidecar(options);
    shell::post_main([&ctx, options, started = std::move(started)]() mutable {
      apply_restart(ctx, options, std::move(started));
    });
  }).detach();
}

}  // namespace

void adopt_first_sidecar(AppContext& ctx, const sidecar::StartOptions& launch, sidecar::StartResult started) {
  // Cleared for every outcome, and before a page is shown.
  ctx.sidecar_starting = false;
  const TakeOver took = take_over(ctx, launch, started);
  if (took.outcome == TakeOver::Outcome::failed) show_diagnostics(ctx, took.error);
  if (took.outcome == TakeOver::Outcome::running)
    shell::show_in_main_window(shell::sidecar_page_url(took.port));
}

void watch_sidecar(AppContext& ctx, const sidecar::StartOptions& launch) {
  if (!ctx.sidecar) return;
  std::lock_guard<std::mutex> lock(ctx.sidecar->mutex);
  if (!ctx.sidecar->child) return;
  const pid_t pid = ctx.sidecar->child->pid();
  // The pid is captured by value so that the handler can tell which child ended, even after the
  // slot has changed.
  ctx.sidecar->child->on_exit([&ctx, launch, pid](int status) {
    shell::post_main([&ctx, launch, pid, status] { on_sidecar_ended(ctx, launch, pid, status); });
  });
}

}  // namespace quenk
