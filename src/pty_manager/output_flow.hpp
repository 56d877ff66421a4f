#pragma once
// Flow control between the sessions' output and the page that draws it.
//
// The page acknowledges the output its terminal has parsed, in characters
// (UTF-16 units, as the page counts text). Once it has acknowledged anything,
// the output sent and not yet acknowledged is counted: a session whose output
// takes that count past the window (output_window.hpp: what the page parses
// in a short time) is paused (its reader stops reading, so the program behind
// it waits on its terminal) until acknowledgements bring the count down to
// half the window. So a flood stays only a little ahead of the screen and
// Ctrl+C shows its prompt as soon as the program stops. A page that never
// acknowledges is never held back; one that stops acknowledging for `stall`
// while something is paused is let go (not held back until it acknowledges
// again, then counted afresh), so a lost acknowledgement can slow a session
// down but never freeze it. An
// acknowledgement of 0 characters is a page that starts counting afresh (a
// new or reloaded page): the count starts again and every session runs.
//
// Thread-safe: the main thread reports what it sent and what the page
// acknowledged; each session's reader waits in wait_ready before it reads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "pty_manager/output_window.hpp"

namespace quenk::pty {

// Characters the page counts for UTF-8 text (one per code point, two for
// those beyond U+FFFF).
std::size_t utf16_length(std::string_view utf8);

struct FlowLimits {
  WindowLimits window;
  std::chrono::milliseconds stall{3000};
};

class OutputFlow {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OutputFlow(FlowLimits limits = {});

  // `units` characters of session `id`'s output went to the page.
  void sent(const std::string& id, std::size_t units);
  // The page parsed `units` more characters (0: it starts counting afresh).
  void acked(std::size_t units);
  // Reader thread: returns at once unless the session is paused; otherwise
  // waits until it is resumed, released by a stall or forgotten, or until
  // `keep_waiting` (asked every 100 ms) answers false.
  void wait_ready(const std::string& id, const std::function<bool()>& keep_waiting);
  // The session is gone (closed or its output ended): never paused again.
  void forget(const std::string& id);

  bool paused(const std::string& id) const;
  std::size_t unacked() const;
  // The window in force (characters that may be in flight).
  std::size_t window() const;

 private:
  void release_all();  // lock held

  FlowLimits limits_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool acking_ = false;
  OutputWindow window_;
  std::set<std::string> paused_;
  std::set<std::string> gone_;
  Clock::time_point last_progress_{};
};

}  // namespace quenk::pty
