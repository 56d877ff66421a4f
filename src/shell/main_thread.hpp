#pragma once
// Posting work to the GTK main thread from any thread, in FIFO order.
//
// Every posted function runs later on the thread that runs the default GLib
// main context, in the order of posting (across all posting threads, the
// order in which post_main took its lock). One idle source drains the whole
// queue; a function posted while a drain runs waits for the next drain.
#include <functional>

#include "base/main_thread.hpp"

namespace quenk::shell {

// Thread-safe. An exception escaping `fn` is caught and reported as a GLib
// warning; the functions after it still run.
void post_main(std::function<void()> fn);

// Runs every function queued so far. Main thread only (checked in debug
// builds once a thread is marked): tests that run no main loop call it; the
// main loop does this on its own.
void drain_main_queue();

// The main thread's mark and check (base/main_thread.hpp), here too.
using quenk::mark_main_thread;
using quenk::on_main_thread;

}  // namespace quenk::shell
