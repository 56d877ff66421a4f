/*
 * Holds session readers back when the page falls behind. The sessions share one count of
 * unacknowledged characters: sent raises it and pauses the session that overfills it, acked lowers
 * it and wakes the readers. A paused reader blocks in wait_ready, which is also where a stall is
 * noticed.
 */
#include "pty_manager/output_flow.hpp"

#include <algorithm>

namespace quenk::pty {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // A two-byte character counts 1; a four-byte one counts 1 here and 1 more below, so 2.
    if ((b & 0xC0) != 0x80) ++n;  // the first byte of a code point
    if (b >= 0xF0) ++n;           // a surrogate pair on the page
  }
  return n;
}

OutputFlow::OutputFlow(FlowLimits limits) : limits_(limits), window_(limits.window) {}

void OutputFlow::sent(const std::string& id, std::size_t units) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!acking_) return;
  window_.sent(units, Clock::now());
  if (window_.unacked() > window_.high() && !paused_.count(id) && !gone_.count(id)) {
    // The stall time runs from the first pause. Without this, a long quiet spell before it would
    // already count as a stall.
    if (paused_.empty()) last_progress_ = Clock::now();
    paused_.insert(id);
  }
}

void OutputFlow::acked(std::size_t units) {
  std::lock_guard<std::mutex> lock(mu_);
  acking_ = true;
  if (units == 0) {
    release_all();
    return;
  }
  last_progress_ = Clock::now();
  window_.acked(units, last_progress_);
  // With a window of 65536, pausing starts above 65536 and ends at 32768, so readers do not flip
  // on every acknowledgement.
  if (!paused_.empty() && window_.unacked() <= window_.low()) {
    paused_.clear();
    cv_.notify_all();
  }
}

void OutputFlow::release_all() {
  window_.reset();
  paused_.clear();
  cv_.notify_all();
}

void OutputFlow::wait_ready(const std::string& id, const std::function<bool()>& keep_waiting) {
  std::unique_lock<std::mutex> lock(mu_);
  while (paused_.count(id)) {
    const auto since = Clock::now() - last_progress_;
    if (since >= limits_.stall) {
      release_all();
      acking_ = false;
      return;
    }
    // The cast rounds down, so the extra millisecond avoids a wait of 0 just before the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.stall - since);
    cv_.wait_for(lock, std::min(left + std::chrono::milliseconds(1), std::chrono::milliseconds(100)));
    if (!paused_.count(id)) return;
    // keep_waiting runs without the lock, so sent and acked are not held up by it; the loop then
    // looks at paused_ again.
    lock.unlock();
    const bool more = keep_waiting();
    lock.lock();
    if (!more) return;
  }
}

void OutputFlow::forget(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  gone_.insert(id);
  if (paused_.erase(id)) cv_.notify_all();
}

bool OutputFlow::paused(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  return paused_.count(id) > 0;
}

std::size_t OutputFlow::unacked() const {
  std::lock_guard<std::mutex> lock(mu_);
  return window_.unacked();
}

std::size_t OutputFlow::window() const {
  std::lock_guard<std::mutex> lock(mu_);
  return window_.high();
}

}  // namespace quenk::pty
