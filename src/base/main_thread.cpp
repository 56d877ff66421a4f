/*
 * Remembers one thread's id behind an atomic flag and compares callers with it. A mismatch in
 * require_main_thread becomes a log record, a line on stderr and an abort.
 */
#include "base/main_thread.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/log.hpp"

namespace quenk {
namespace {

// Written once, before other threads look (the start of the event loop).
std::atomic<bool> g_marked{false};
std::thread::id g_main_id;

}  // namespace

void mark_main_thread() {
  g_main_id = std::this_thread::get_id();
  // Stored after the id: a thread whose acquire load sees true also sees the id written above.
  g_marked.store(true, std::memory_order_release);
}

bool on_main_thread() {
  return g_marked.load(std::memory_order_acquire) && g_main_id == std::this_thread::get_id();
}

void require_main_thread(const char* where) {
  if (!g_marked.load(std::memory_order_acquire) || on_main_thread()) return;
  const std::string text =
      std::string(where) + " runs on the main thread only, and was called from another thread";
  log::error(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::abort();
}

}  // namespace quenk
