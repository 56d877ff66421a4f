#include "shell/main_thread.hpp"

#include <glib.h>

#include <deque>
#include <exception>
#include <mutex>

namespace quenk::shell {
namespace {

std::mutex g_mu;
std::deque<std::function<void()>> g_queue;
bool g_scheduled = false;

gboolean drain_cb(gpointer) {
  drain_main_queue();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_main(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lk(g_mu);
    g_queue.push_back(std::move(fn));
    if (!g_scheduled) {
      g_scheduled = true;
      schedule = true;
    }
  }
  // One idle source drains the whole batch: far cheaper than one source
  // per item when a terminal floods output.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, nullptr, nullptr);
}

void drain_main_queue() {
  QUENK_MAIN_THREAD_ONLY();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(g_mu);
    batch.swap(g_queue);
    g_scheduled = false;
  }
  for (auto& fn : batch) {
    try {
      if (fn) fn();
    } catch (const std::exception& e) {
      g_warning("main-thread task failed: %s", e.what());
    } catch (...) {
      g_warning("main-thread task failed");
    }
  }
}

}  // namespace quenk::shell
