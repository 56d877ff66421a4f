#pragma once
// Which thread is the main thread (the one that runs the event loop), and
// the check that main-thread-only functions make in debug builds:
//
//   void listen_event(...) {
//     QUENK_MAIN_THREAD_ONLY();
//     ...
//   }
//
// Until a thread is marked (tests without an event loop) every thread
// passes the check.

namespace quenk {

// Records the calling thread as the main thread.
void mark_main_thread();
// True on the marked thread; false before any thread was marked.
bool on_main_thread();
// Writes a log record naming `where` and aborts when a thread is marked and
// the caller is another one.
void require_main_thread(const char* where);

}  // namespace quenk

#ifdef NDEBUG
#define QUENK_MAIN_THREAD_ONLY() static_cast<void>(0)
#else
#define QUENK_MAIN_THREAD_ONLY() ::quenk::require_main_thread(__func__)
#endif
