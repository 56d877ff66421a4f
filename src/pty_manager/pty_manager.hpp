#pragma once
// Native terminal sessions on real pseudo-terminals.
//
// PtyManager keeps a mutex-guarded map from session id (random UUID v4,
// lower-case hyphenated) to a session: title, PTY master, its writer, the
// last requested size and the alive flag. Each session runs the user's shell
// (login flag for the usual login shells) in the home folder with the
// prepared environment, and has one reader thread that reads at most 8192
// bytes at a time, decodes complete UTF-8 and emits
//   "pty-output" {sessionId, data}   (data never empty, order kept)
//   "pty-exit"   {sessionId}         (once, last event of the session)
// through the event sink. Events are carried to the main thread by the
// manager itself, through a bounded per-session queue (the reader waits when
// the page falls behind); consecutive outputs of one session that wait in
// the queue are joined into one event. The sink is therefore always called
// on the main thread (the thread that runs the default GLib main context).
//
// Flow control with the page (pty_manager/output_flow.hpp): once the page
// acknowledges the output it has parsed (ack_output), a session that runs
// more than a window ahead of it (what the page parses in `ack_window.target`,
// learnt from the acknowledgements, kept between `ack_window.floor` and
// `ack_window.cap`) stops being read until the page is back under half of
// it; a page silent for `ack_stall` is let go.
//
// Input never blocks the caller: write_input queues the bytes for the
// session's writer thread; a write error that happens later is reported by
// the next write_input of that session ("Write failed: {}"). Input for a
// terminal that nothing holds open any more (the shell and all it started
// are gone) fails at once.
//
// close_session releases the writer (a line feed and the terminal's
// end-of-file character reach the shell). When the output does not end
// within a few seconds after that, the session's process group and the
// terminal's foreground group are hung up (SIGHUP, then SIGKILL after a
// grace), so a closed session never leaves programs running. The shell is
// reaped by its own pid only.
//
// All methods are thread-safe; the commands call them on the main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/events.hpp"
#include "base/result.hpp"
#include "pty_manager/output_window.hpp"

namespace quenk::pty {

struct SessionInfo {
  std::string id;
  std::string title;
  bool alive = true;
  uint16_t cols = 0;
  uint16_t rows = 0;
};

// {"id","title","alive","cols","rows"} in that order.
nlohmann::ordered_json to_json(const SessionInfo& info);

using base::Result;

struct PtyOptions {
  // Shells tried when SHELL is unusable, in order; the last resort is
  // "/bin/sh" whether or not it exists.
  std::vector<std::string> fallback_shells{"/bin/zsh", "/bin/bash", "/bin/sh"};
  // After close_session: time without end of output before SIGHUP, then
  // before SIGKILL, then before the reader gives up on the terminal.
  std::chrono::milliseconds hangup_after{3000};
  std::chrono::milliseconds kill_after{2000};
  std::chrono::milliseconds abandon_after{1000};
  // Decoded output bytes a session may have waiting for the main thread.
  std::size_t output_queue_limit = 2 * 1024 * 1024;
  // Output the page may have been sent and not yet acknowledged, in
  // characters, before the sessions pause (output_window.hpp); under half of
  // it they resume; an acknowledgement missing for `ack_stall` releases them.
  WindowLimits ack_window;
  std::chrono::milliseconds ack_stall{3000};
  // Input bytes a session may have waiting for its terminal.
  std::size_t input_queue_limit = 8 * 1024 * 1024;
  // Runs a function later on the main thread, FIFO. Empty: an idle source
  // on the default GLib main context.
  std::function<void(std::function<void()>)> post_main;
};

class PtyManager {
 public:
  PtyManager();
  explicit PtyManager(PtyOptions options);
  ~PtyManager();
  PtyManager(const PtyManager&) = delete;
  PtyManager& operator=(const PtyManager&) = delete;

  // The window shell sets its emitter before the page loads. Events that
  // arrive while no sink is set are dropped.
  void set_event_sink(EventSink sink);

  // Errors (code io): "Failed to open PTY: {}", "Failed to spawn shell: {}",
  // "Failed to get PTY writer: {}", "Failed to get PTY reader: {}".
  Result<SessionInfo> create_session(uint16_t cols, uint16_t rows, std::optional<std::string> title);
  // nullopt on success; else "Session not found" (not-found) or
  // "Write failed: {}" (io).
  std::optional<base::Error> write_input(std::string_view session_id, std::string_view data);
  // nullopt on success; else "Session not found" (not-found) or
  // "Resize failed: {}" (io). The new size is stored even when setting it
  // on the terminal fails.
  std::optional<base::Error> resize_session(std::string_view session_id, uint16_t cols, uint16_t rows);
  // Unknown ids change nothing and succeed.
  void rename_session(std::string_view session_id, std::string title);
  void close_session(std::string_view session_id);
  void mark_session_dead(std::string_view session_id);
  std::vector<SessionInfo> list_sessions() const;

  // The page's terminal has parsed `chars` more characters of "pty-output"
  // (0: a page starts counting afresh).
  void ack_output(std::size_t chars);
  // Whether a session's reader is held back by flow control (tests).
  bool output_paused(std::string_view session_id) const;

  // Process id of a session's shell (tests, diagnostics); nullopt when unknown.
  std::optional<int> shell_pid(std::string_view session_id) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quenk::pty
