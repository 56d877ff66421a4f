#pragma once
// How far a page's output may run ahead of its terminal, measured in time:
// the output sent and not yet acknowledged is kept to what the page parses
// in about `target`. Text that the terminal parses fast keeps a large
// window; output it parses slowly (`yes`, a line feed every two characters)
// gets a small one, so Ctrl+C brings the prompt back as soon as the program
// stops instead of after seconds of old output.
//
// The drain rate is learnt from the acknowledgements: one that covers at
// least `kSampleMin` characters, divided by the time the page had output to
// work on since the one before (the time since the count last rose from
// zero, when that is later), is a sample; the rate follows the samples
// (halfway each time). Small acknowledgements say nothing about the rate
// and are left out. An acknowledgement less than `kSampleGap` after the one
// before joins that one's sample (a page that settles several writes at
// once sends them together: what they cover was parsed before the first of
// them). Until the first sample the window is the floor; it never goes
// below `floor` nor above `cap`. Paused sessions run again once the count
// is back at half the window. The sidecar's sessions follow the same rule
// with the same figures.
//
// Not thread-safe: OutputFlow guards it.
#include <chrono>
#include <cstddef>
#include <optional>

namespace quenk::pty {

struct WindowLimits {
  std::size_t floor = 64 * 1024;
  std::size_t cap = 1024 * 1024;
  std::chrono::milliseconds target{60};
};

class OutputWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kSampleMin = 16 * 1024;
  static constexpr std::chrono::milliseconds kSampleGap{2};

  explicit OutputWindow(WindowLimits limits = {});

  // `n` characters of output went to the page at `now`.
  void sent(std::size_t n, Clock::time_point now);
  // The page parsed `n` more characters, acknowledged at `now`.
  void acked(std::size_t n, Clock::time_point now);
  // The count starts again (a stall, a page starting afresh); the rate
  // learnt so far stays.
  void reset();

  // Characters that may be in flight before the sessions are paused.
  std::size_t high() const;
  // Under this the paused sessions run again.
  std::size_t low() const { return high() / 2; }
  std::size_t unacked() const { return unacked_; }
  // Characters the page parses per millisecond, once learnt.
  std::optional<double> rate() const { return rate_; }

 private:
  void learn(double sample);

  WindowLimits limits_;
  std::size_t unacked_ = 0;
  std::optional<double> rate_;
  std::optional<Clock::time_point> busy_since_;
  std::optional<Clock::time_point> last_ack_;
  // The newest sample, joined by acknowledgements that come with it.
  struct Sample {
    std::size_t done = 0;
    double took = 0;
    std::optional<double> rate_before;
  };
  std::optional<Sample> last_sample_;
};

}  // namespace quenk::pty
