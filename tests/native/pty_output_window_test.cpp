// The output window: how much a page may have in flight, learnt from how
// fast its acknowledgements come.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "pty_manager/output_window.hpp"

using namespace std::chrono_literals;
using quenk::pty::OutputWindow;
using quenk::pty::WindowLimits;

namespace {

const auto kT0 = OutputWindow::Clock::time_point{} + 1h;
OutputWindow::Clock::time_point at(long long ms) { return kT0 + std::chrono::milliseconds(ms); }

constexpr std::size_t kBatch = 64 * 1024;
constexpr std::size_t kAckStep = 64 * 1024;

struct Outcome {
  std::size_t high;
  std::size_t most_over;  // the most the count ever ran past the window
};

// A page that parses `rate` characters a millisecond, fed by a program that
// never stops: a batch goes out every millisecond unless the session is
// paused (past the window; it runs again at half of it). The page
// acknowledges per 64 KiB parsed, and what is left when it has nothing more.
Outcome simulate(std::size_t rate, long long span_ms) {
  OutputWindow w;
  std::size_t queued = 0;
  std::size_t parsed = 0;
  bool paused = false;
  std::size_t most_over = 0;
  for (long long t = 0; t < span_ms; ++t) {
    if (!paused) {
      w.sent(kBatch, at(t));
      queued += kBatch;
      if (w.unacked() > w.high()) {
        most_over = std::max(most_over, w.unacked() - w.high());
        paused = true;
      }
    }
    const std::size_t n = std::min(queued, rate);
    queued -= n;
    parsed += n;
    if (parsed >= kAckStep || (queued == 0 && parsed > 0)) {
      w.acked(parsed, at(t + 1));
      parsed = 0;
      if (paused && w.unacked() <= w.low()) paused = false;
    }
  }
  return {w.high(), most_over};
}

}  // namespace

TEST(OutputWindow, FollowsWhatThePageParsesInTheTargetTime) {
  const WindowLimits limits;
  const auto ms = static_cast<std::size_t>(limits.target.count());
  struct Case {
    const char* what;
    std::size_t rate;  // characters per millisecond
    std::size_t want;
  } cases[] = {
      {"a very slow page: the floor", 100, limits.floor},
      {"`yes` on a software renderer", 550, std::max(limits.floor, 550 * ms)},
      {"text on a slow machine", 2000, 2000 * ms},
      {"text", 5000, 5000 * ms},
      {"a page far faster than the cap needs", 50000, limits.cap},
  };
  for (const auto& c : cases) {
    const Outcome r = simulate(c.rate, 8000);
    EXPECT_NEAR(static_cast<double>(r.high), static_cast<double>(c.want), 0.1 * static_cast<double>(c.want))
        << c.what;
    EXPECT_LE(r.most_over, kBatch) << c.what << ": never more than one batch past the window";
  }
}

TEST(OutputWindow, LearnsOnlyFromBusyTimeAndLargeAcknowledgements) {
  OutputWindow w;
  EXPECT_EQ(w.high(), 64u * 1024) << "the floor until the first sample";

  // Typing echoes and prompts teach nothing.
  w.sent(1000, at(0));
  w.acked(1000, at(50));
  EXPECT_FALSE(w.rate().has_value());

  // 64 KiB parsed in 10 ms: 6553.6 characters a millisecond.
  w.sent(65536, at(1000));
  w.acked(65536, at(1010));
  ASSERT_TRUE(w.rate().has_value());
  EXPECT_NEAR(*w.rate(), 6553.6, 1);
  EXPECT_NEAR(static_cast<double>(w.high()), 6553.6 * static_cast<double>(WindowLimits{}.target.count()), 2);

  // A quiet minute between two bursts is not time the page spent parsing.
  w.sent(65536, at(61000));
  w.acked(65536, at(61010));
  EXPECT_NEAR(*w.rate(), 6553.6, 1);

  // An acknowledgement that covers output sent after the one before counts
  // from that one, not from when its output went out.
  w.sent(65536, at(70000));
  w.sent(65536, at(70001));
  w.acked(65536, at(70040));
  w.acked(65536, at(70080));
  EXPECT_NEAR(*w.rate(), 6553.6 / 4 + (6553.6 - 6553.6 / 4) / 4, 1);

  // A page let go after a stall starts counting again; the rate stays, and
  // late acknowledgements of what was let go neither go below zero nor teach.
  const double rate = *w.rate();
  w.sent(300000, at(80000));
  w.reset();
  EXPECT_EQ(w.unacked(), 0u);
  w.acked(300000, at(80001));
  EXPECT_EQ(w.unacked(), 0u);
  EXPECT_DOUBLE_EQ(*w.rate(), rate);
}

TEST(OutputWindow, ForgetsABurstOfOutputThatNeededNoDrawing) {
  OutputWindow w;
  // A slow page (550 characters a millisecond) ...
  long long t = 0;
  for (int i = 0; i < 4; ++i, t += 200) {
    w.sent(65536, at(t));
    w.acked(65536, at(t + 119));
  }
  EXPECT_LT(w.high(), 80u * 1024);
  // ... acknowledges output of a tab in the background at once ...
  w.sent(65536, at(t));
  w.acked(65536, at(t + 1));
  EXPECT_LE(w.high(), 1024u * 1024);
  t += 10;
  // ... and is back near its own rate within a few samples.
  for (int i = 0; i < 5; ++i, t += 200) {
    w.sent(65536, at(t));
    w.acked(65536, at(t + 119));
  }
  EXPECT_LT(w.high(), 120u * 1024);
}

TEST(OutputWindow, AcknowledgementsThatComeTogetherAreOneSample) {
  OutputWindow w;
  // A busy page parses 576 KiB in 200 ms and then settles its writes at
  // once: nine acknowledgements of 64 KiB within two milliseconds.
  w.sent(9 * 65536, at(0));
  w.acked(65536, at(200));
  for (int i = 1; i < 9; ++i) w.acked(65536, at(200) + std::chrono::microseconds(200 * i));
  EXPECT_NEAR(*w.rate(), 9.0 * 65536 / 200, 1);
  EXPECT_EQ(w.unacked(), 0u);
  EXPECT_LT(w.high(), 200u * 1024);

  // A fast reader acknowledging 64 KiB every half millisecond keeps the
  // widest window.
  OutputWindow f;
  auto t = at(0);
  for (int i = 0; i < 40; ++i) {
    f.sent(65536, t);
    t += std::chrono::microseconds(500);
    f.acked(65536, t);
  }
  EXPECT_EQ(f.high(), WindowLimits{}.cap);
}
