#pragma once
// The first sidecar launch, on a thread of its own, so that the main window
// opens while Node.js starts. The result waits here until the main thread
// takes it (take), or until the exit steps end the launch (finish), which
// stops a sidecar that nobody took over: exactly one of the two owns it.
//
// Main thread: the constructor, notify_when_done, take, finish. The launch
// thread only runs start_sidecar and calls the notifier.
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/sidecar_launcher.hpp"

namespace quenk::sidecar {

class LaunchThread {
 public:
  // Starts start_sidecar(options) on a new thread. `options.cancelled`
  // should turn true when the application quits (see finish).
  explicit LaunchThread(StartOptions options);
  ~LaunchThread();  // finish()
  LaunchThread(const LaunchThread&) = delete;
  LaunchThread& operator=(const LaunchThread&) = delete;

  // Calls `notify` once the launch has ended: on the launch thread, or at
  // once when it has ended already. One notifier; a later one replaces it.
  // It must not block (post to the main thread and take() there).
  void notify_when_done(std::function<void()> notify);

  // The launch's result, once; none while it runs or once taken.
  std::optional<StartResult> take();

  // Waits for the launch to end and stops the child of a result nobody
  // took. Make `options.cancelled` true first: the launch then ends within
  // one readiness try. Idempotent.
  void finish();

 private:
  void deliver(StartResult result);

  std::mutex mutex_;
  std::optional<StartResult> result_;
  std::function<void()> notify_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace quenk::sidecar
