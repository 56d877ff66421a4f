/*
 * Runs the launch on its own thread and hands the result over through a mutex-guarded slot.
 * Deliver fills the slot, and take or finish empties it. Finish joins before it looks, so no
 * result can arrive afterwards.
 */
#include "app/sidecar_launch_thread.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "base/crash_hook.hpp"
#include "base/log.hpp"

namespace quenk::sidecar {
namespace {
constexpr std::chrono::milliseconds kUntakenStopGrace{2000};
}  // namespace

LaunchThread::LaunchThread(StartOptions options) {
  thread_ = std::thread([this, options = std::move(options)] {
    std::optional<StartResult> result;
    run_guarded_thread_body("sidecar-launch", [&] { result = start_sidecar(options); });
    if (!result) {
      // The launch threw (the crash log has it): the window still needs an answer.
      result = StartResult{std::make_shared<Sidecar>(),
                           std::string("the sidecar launch failed; see the crash log")};
    }
    deliver(std::move(*result));
  });
}

LaunchThread::~LaunchThread() { finish(); }

void LaunchThread::deliver(StartResult result) {
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
    done_ = true;
    // Copied under the lock but called outside it, so that a notifier calling take does not
    // deadlock on mutex_.
    notify = notify_;
  }
  if (notify) notify();
}

void LaunchThread::notify_when_done(std::function<void()> notify) {
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notify_ = notify;
    // Storing the notifier and reading done_ under one lock means a notifier set around the end of
    // the launch is neither missed nor called twice.
    done = done_;
  }
  if (done && notify) notify();
}

std::optional<StartResult> LaunchThread::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<StartResult> taken = std::move(result_);
  // A moved-from optional still holds a value, so it must be cleared for the next take to return
  // none.
  result_.reset();
  return taken;
}

void LaunchThread::finish() {
  if (thread_.joinable()) thread_.join();
  std::optional<StartResult> untaken = take();
  if (untaken && untaken->sidecar && untaken->sidecar->child) {
    log::info("killing node sidecar pid=" + std::to_string(untaken->sidecar->child->pid()));
    untaken->sidecar->child->terminate_and_wait(kUntakenStopGrace);
  }
}

}  // namespace quenk::sidecar
