#include "pty_manager/output_window.hpp"

#include <algorithm>
#include <cmath>

namespace quenk::pty {

namespace {
constexpr double kSmoothing = 0.5;
}  // namespace

OutputWindow::OutputWindow(WindowLimits limits) : limits_(limits) {
  limits_.cap = std::max(limits_.cap, limits_.floor);
  limits_.target = std::max(limits_.target, std::chrono::milliseconds(1));
}

std::size_t OutputWindow::high() const {
  if (!rate_) return limits_.floor;
  const double w = std::round(*rate_ * static_cast<double>(limits_.target.count()));
  return std::clamp(static_cast<std::size_t>(std::max(0.0, w)), limits_.floor, limits_.cap);
}

void OutputWindow::sent(std::size_t n, Clock::time_point now) {
  if (n == 0) return;
  if (unacked_ == 0) busy_since_ = now;
  unacked_ += n;
}

void OutputWindow::acked(std::size_t n, Clock::time_point now) {
  if (n == 0) return;
  const std::size_t had = unacked_;
  unacked_ -= std::min(unacked_, n);
  // Output the count had already let go of: nothing to learn from it.
  if (had == 0 || !busy_since_) return;
  const std::size_t done = std::min(n, had);
  if (last_sample_ && last_ack_ && now - *last_ack_ < kSampleGap) {
    // Sent together with the one before: parsed in that one's time.
    last_sample_->done += done;
    if (last_sample_->done >= kSampleMin && last_sample_->took > 0) {
      rate_ = last_sample_->rate_before;
      learn(static_cast<double>(last_sample_->done) / last_sample_->took);
    }
  } else {
    const auto from = last_ack_ ? std::max(*busy_since_, *last_ack_) : *busy_since_;
    const double took = std::chrono::duration<double, std::milli>(now - from).count();
    last_sample_ = Sample{done, took, rate_};
    last_ack_ = now;
    if (done >= kSampleMin && took > 0) learn(static_cast<double>(done) / took);
  }
  if (unacked_ == 0) busy_since_.reset();
}

void OutputWindow::learn(double sample) {
  // Kept within the rates the window can express, so a burst of
  // acknowledgements for output that needed no drawing is forgotten within
  // a few samples.
  const auto target = static_cast<double>(limits_.target.count());
  const double lo = static_cast<double>(limits_.floor) / target;
  const double hi = static_cast<double>(limits_.cap) / target;
  const double s = std::clamp(sample, lo, hi);
  rate_ = rate_ ? *rate_ + kSmoothing * (s - *rate_) : s;
}

void OutputWindow::reset() {
  unacked_ = 0;
  busy_since_.reset();
  last_ack_.reset();
  last_sample_.reset();
}

}  // namespace quenk::pty
