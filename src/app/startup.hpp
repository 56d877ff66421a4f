#pragma once
// The program's start-up sequence, run once on the main thread:
//  1. crash hook (crash log, fatal signals, SIGPIPE ignored);
//  2. single-instance lock: another live instance -> return 0, no window;
//  3. shared states; 4. sidecar launch (blocks until ready or failed, before
//  GTK exists so Node inherits no display connection), while
//  5. the configuration is built on a thread with an 8 MiB stack (exit
//  status 101 when that fails); 6. the window shell's event loop; 7. exit steps.
#include <pthread.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // The tray's indicator libraries to try; empty: the desktop's usual ones.
  std::vector<std::string> tray_libraries;
};

// Returns the process exit status.
int run(const StartupOptions& options = StartupOptions{});

// The exit steps for a context: take the sidecar child out of its slot,
// kill and wait for it, then remove the lock. Idempotent.
std::function<void()> make_exit_steps(std::shared_ptr<Sidecar> sidecar);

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
