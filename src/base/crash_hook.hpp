#pragma once
// Process-wide crash hook.
//
// A "panic" is a fatal error of one thread. Every panic appends one entry to
// the crash log (~/.quenk/crash.log or /tmp/quenk-crash.log) and prints it,
// plus a line break, to the standard error:
//   "\n===== {secs} =====\n{panic}\n\nbacktrace:\n{backtrace}\n"
// where {panic} is "panicked at FILE:LINE:COLUMN" followed by ":\n" and the
// message when there is one.
//
// Sources of panics:
//  - quenk::panic() / QUENK_PANIC(msg): writes the entry, then unwinds with
//    quenk::PanicUnwind. On a guarded worker thread that ends only the thread;
//    elsewhere it reaches std::terminate and ends the process.
//  - an exception escaping a guarded thread body: entry written, thread ends.
//  - an exception reaching std::terminate (the main thread): entry, abort.
//  - fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT): the entry is
//    written with async-signal-safe calls only, then the signal's default
//    action ends the process.
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace quenk {

// Thrown by panic() after the entry is written; carries no further report.
struct PanicUnwind {
  std::string message;
};

// Installs std::set_terminate, the fatal-signal handlers and ignores SIGPIPE.
// Resolves the crash-log path once so the signal path needs no allocation.
// Call first thing in main, and again if HOME changes (tests).
void install_crash_hook();

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

#define QUENK_PANIC(msg) ::quenk::panic((msg), std::source_location::current())

// "panicked at FILE:LINE:COLUMN" [+ ":\n" + message when not empty].
std::string panic_description(std::string_view file, unsigned line, unsigned column,
                              std::string_view message);

// "\n===== {secs} =====\n{panic}\n\nbacktrace:\n{backtrace}\n"
std::string format_crash_entry(long long secs, std::string_view panic, std::string_view backtrace);

// Captures the calling thread's backtrace as multi-line text.
std::string capture_backtrace(int skip_frames = 1);

// Appends one entry (current time, this thread's backtrace) to the crash log
// and prints it to the standard error. Never fails.
void write_crash_log(std::string_view panic_description);

// Runs a worker thread's body. An exception escaping `body` (a panic or any
// other) writes a crash entry (unless the panic already did) and returns,
// ending only this thread. Wrap every std::thread body with it.
void run_guarded_thread_body(std::string_view thread_name, const std::function<void()>& body,
                             std::source_location where = std::source_location::current());

}  // namespace quenk
