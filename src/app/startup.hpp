#pragma once
// The program's start-up sequence, run once on the main thread:
//  1. crash hook (crash log, fatal signals, SIGPIPE ignored);
//  2. single-instance lock: another live instance -> return 0, no window;
//  3. shared states; 4. the sidecar launch starts on a thread of its own
//  (app/sidecar_launch_thread.hpp; the child gets no descriptor of ours, so
//  no display connection either), while 5. the configuration is built on a
//  thread with an 8 MiB stack (exit status 101 when that fails), which the
//  main thread waits for; 6. the window shell's event loop: the main window
//  opens on the starting page at once and takes the launch's result (the
//  sidecar's page or the diagnostics page) when it comes; 7. exit steps,
//  which also end a launch still running and stop its child.
#include <pthread.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sidecar_launch_thread.hpp"
#include "app/sidecar_launcher.hpp"
#include "base/app_context.hpp"

namespace quenk {

// What the program's entry may choose. The shipped program takes the
// defaults; the process tests' build of the program starts its sidecar on
// a free port of its own, so two instances never meet on one port.
struct StartupOptions {
  sidecar::PortRange sidecar_ports;
  // The pause between the sidecar's readiness tries (the start-up bench
  // runs the test build with the former 150 ms to show the difference).
  std::chrono::milliseconds sidecar_ready_poll = sidecar::kReadyPollInterval;
  // How long the sidecar may take to answer (the process tests' gated
  // sidecar waits for the test, longer than a loaded machine may allow).
  // The window shows the starting page meanwhile, so a machine busy with
  // builds, where Node.js takes many seconds to load the sidecar, gets its
  // terminal late rather than a failed start; a child that exits ends the
  // wait at once.
  std::chrono::milliseconds sidecar_ready_deadline = std::chrono::seconds(30);
  // The tray's indicator libraries to try; empty: the desktop's usual ones.
  std::vector<std::string> tray_libraries;
  // Tests only: runs in place of the set-up step (an error text or an
  // exception fails it).
  std::function<std::optional<std::string>()> replace_setup;
};

// Returns the process exit status.
int run(const StartupOptions& options = StartupOptions{});

// The exit steps for a context: mark the sidecar stopping, end a launch
// still running (`launch`, may be null; its child is stopped unless it was
// taken over), take the sidecar child out of its slot, stop and wait for it,
// then remove the lock. Idempotent.
std::function<void()> make_exit_steps(std::shared_ptr<Sidecar> sidecar,
                                      std::shared_ptr<sidecar::LaunchThread> launch = nullptr);

// A thread started with its own stack size; join() exactly once.
struct StackThread {
  pthread_t handle;
  void join();
};
// Starts `fn` on a new thread with the given stack size (`fn` must outlive
// it); none when the thread cannot be created.
std::optional<StackThread> start_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn);

// Runs `fn` on a new thread with the given stack size and waits for it.
// Returns false when the thread cannot be created.
bool run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn);

}  // namespace quenk
