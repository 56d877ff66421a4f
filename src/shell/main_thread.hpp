#pragma once
// Posting work to the GTK main thread from any thread, in FIFO order.
//
// Every posted function runs later on the thread that runs the default GLib
// main context, in the order of posting (across all posting threads, the
// order in which post_main took its lock). Functions posted while the queue
// is drained run in the same drain only if they were posted before it began.
#include <functional>

#include "base/main_thread.hpp"

namespace quenk::shell {

// Thread-safe. An exception escaping `fn` is caught and logged.
void post_main(std::function<void()> fn);

// Runs every function queued so far, on the calling thread (tests that do
// not run a main loop; the main loop does this on its own).
void drain_main_queue();

// The main thread's mark and check (base/main_thread.hpp), here too.
using quenk::mark_main_thread;
using quenk::on_main_thread;

}  // namespace quenk::shell
