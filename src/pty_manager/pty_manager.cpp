/*
 * Runs each terminal session as a shell on a pseudo-terminal, served by two detached threads.
 * Output goes from reader_main through the decoder into SessionIo::out, and one posted drain hands
 * it to the sink on the main thread. Input is written directly by queue_input while nothing is
 * pending; otherwise it is queued for writer_main. The session map has its own mutex, while input
 * and output state are guarded by in_mu and out_mu inside a shared SessionIo, which lets the
 * threads outlive the map entry. Closing removes the entry first and leaves the reader to finish
 * the output, send signals if needed and reap the shell.
 */
#include "pty_manager/pty_manager.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/crash_hook.hpp"
#include "pty_manager/output_flow.hpp"
#include "pty_manager/pty_device.hpp"
#include "pty_manager/shell_plan.hpp"
#include "pty_manager/utf8_stream.hpp"

namespace quenk::pty {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

nlohmann::ordered_json to_json(const SessionInfo& info) {
  nlohmann::ordered_json j;
  j["id"] = info.id;
  j["title"] = info.title;
  j["alive"] = info.alive;
  j["cols"] = info.cols;
  j["rows"] = info.rows;
  return j;
}

namespace {

// Upper bound of one read, and so of the new bytes that a single pass of the reader loop can
// decode.
constexpr std::size_t kReadSize = 8192;

std::string new_session_id() {
  uuid_t raw;
  uuid_generate_random(raw);
  // A UUID in text form takes 36 characters, and the terminating zero makes 37.
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

// Adds one to the eventfd counter, which makes the descriptor readable. The count stays until it
// is read, so a wake sent before the other thread reaches poll() is not lost. The result can be
// ignored: a write that would block means the counter is already above zero.
void wake(int event_fd) {
  const uint64_t one = 1;
  ssize_t ignored = ::write(event_fd, &one, sizeof one);
  (void)ignored;
}

// One read takes the whole count and sets it back to zero, so several wakes collapse into one.
// Without it the next poll() would return at once, again and again.
void clear_wake(int event_fd) {
  uint64_t count;
  ssize_t ignored = ::read(event_fd, &count, sizeof count);
  (void)ignored;
}

// Signals the session's process group and the terminal's foreground group.
void hang_up(pid_t pid, int master_fd, int sig) {
  // tcgetpgrp gives -1 on failure. The test for a positive value matters because kill() reads zero
  // and negative numbers as groups, so a negated -1 would address process 1. A foreground group
  // equal to the shell's was already signalled by the line above.
  const pid_t foreground = ::tcgetpgrp(master_fd);
  ::kill(-pid, sig);
  if (foreground > 0 && foreground != pid) ::kill(-foreground, sig);
}

void default_post_main(std::function<void()> fn) {
  // The function needs a heap copy because it runs after this call has returned. GLib owns that
  // copy and frees it through the destroy callback, so the idle callback itself must not delete
  // it.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removes the source after one run, which also triggers the destroy callback below.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

// State shared by a session's map entry, its reader thread and its writer
// thread. The map's mutex never guards any of it.
struct SessionIo {
  std::string id;
  pid_t pid = -1;
  // Eventfds that get a thread out of poll() when shared state has changed.
  Fd reader_wake;
  Fd writer_wake;

  // Input: the writer descriptor, the bytes waiting for the terminal and a
  // write error not yet reported.
  std::mutex in_mu;
  Fd writer;
  std::string inbox;
  // Bytes of `inbox` before this offset are already written. Advancing it avoids moving the string
  // after each partial write.
  std::size_t inbox_off = 0;
  std::optional<std::string> write_error;
  bool closing = false;
  // Tells the writer that no more output is read, so that after a close it stops waiting to
  // deliver queued input.
  bool reader_ended = false;

  // After close_session: when the writer was released.
  std::atomic<bool> closed{false};
  // Steady clock ticks, stored before `closed` is set with release order. A reader that sees
  // `closed` as true through its acquire load therefore also sees this time.
  std::atomic<Clock::rep> closed_at{0};

  // Output waiting for the main thread.
  std::mutex out_mu;
  std::condition_variable out_cv;
  std::string out;
  bool exit_queued = false;
  // True while a drain is posted but has not yet taken the queue. It limits each session to one
  // outstanding drain, however many pieces arrive meanwhile.
  bool drain_posted = false;

  std::size_t inbox_pending() const { return inbox.size() - inbox_off; }
};

// The map entry, guarded by map_mu. The threads do not use it: they hold only `io`, so the entry
// can be erased while they still run.
struct Session {
  std::string title;
  Fd master;
  std::shared_ptr<SessionIo> io;  // holds the writer
  uint16_t cols = 0;
  uint16_t rows = 0;
  bool alive = true;
};

// Held by shared pointer because reader threads and posted drains use the options, flow and sink
// after the PtyManager itself may be gone.
struct PtyManager::Impl : std::enable_shared_from_this<PtyManager::Impl> {
  PtyOptions opts;
  mutable std::mutex map_mu;
  std::unordered_map<std::string, Session> sessions;
  std::mutex sink_mu;
  EventSink sink;
  std::unique_ptr<OutputFlow> flow;

  void post(std::function<void()> fn) {
    if (opts.post_main) {
      opts.post_main(std::move(fn));
    } else {
      default_post_main(std::move(fn));
    }
  }

  void emit(std::string_view event, const json& payload) {
    EventSink s;
    {
      std::lock_guard<std::mutex> lock(sink_mu);
      // The sink is copied and then called with the lock released, so a sink that calls
      // set_event_sink does not deadlock.
      s = sink;
    }
    if (!s) return;
    try {
      s(event, payload);
    } catch (...) {
      // A failed delivery is dropped; the output goes on.
    }
  }

  // Main thread: hands everything the session has queued to the sink.
  void drain(const std::shared_ptr<SessionIo>& io) {
    std::string data;
    bool exit = false;
    {
      std::lock_guard<std::mutex> lock(io->out_mu);
      // Swapping takes all the queued text in one step and keeps the lock short. `drain_posted` is
      // cleared under the same lock, so a piece pushed afterwards posts a new drain instead of
      // being stranded.
      data.swap(io->out);
      exit = io->exit_queued;
      io->exit_queued = false;
      io->drain_posted = false;
    }
    // The queue is empty now, so a reader held up in push_output can go on.
    io->out_cv.notify_all();
    if (!data.empty()) {
      // Counted before the sink runs, so that an acknowledgement cannot come in ahead of the
      // output it covers.
      flow->sent(io->id, utf16_length(data));
      json payload = json::object();
      payload["sessionId"] = io->id;
      payload["data"] = std::move(data);
      emit("pty-output", payload);
    }
    // Sent after the data taken in the same pass, which keeps the exit behind the session's last
    // output.
    if (exit) emit("pty-exit", json{{"sessionId", io->id}});
  }

  void schedule_drain(const std::shared_ptr<SessionIo>& io) {
    // The closure owns both objects, so a drain that runs after close_session or after the
    // manager's destruction still has valid state.
    auto self = shared_from_this();
    post([self, io] { self->drain(io); });
  }

  // Reader thread. Waits while the queue is full; `keep_waiting` runs
  // between waits and answers false when the reader must not wait any more.
  void push_output(const std::shared_ptr<SessionIo>& io, std::string piece,
                   const std::function<bool()>& keep_waiting) {
    bool post_now = false;
    {
      std::unique_lock<std::mutex> lock(io->out_mu);
      // The limit is tested before the piece is added, not after, so the queue can exceed it by
      // one piece. The 50 ms wait lets a closed session's deadlines be checked even if no drain
      // comes.
      while (io->out.size() >= opts.output_queue_limit) {
        io->out_cv.wait_for(lock, std::chrono::milliseconds(50));
        if (io->out.size() < opts.output_queue_limit) break;
        // The callback can send signals and read the clock, so it runs without out_mu and does not
        // hold up drain.
        lock.unlock();
        const bool wait_more = keep_waiting();
        lock.lock();
        // Giving up ends only the wait: the piece is still queued below, even over the limit.
        if (!wait_more) break;
      }
      if (io->out.empty()) {
        io->out = std::move(piece);
      } else {
        io->out.append(piece);
      }
      if (!io->drain_posted) post_now = io->drain_posted = true;
    }
    if (post_now) schedule_drain(io);
  }

  void push_exit(const std::shared_ptr<SessionIo>& io) {
    bool post_now = false;
    {
      std::lock_guard<std::mutex> lock(io->out_mu);
      io->exit_queued = true;
      if (!io->drain_posted) post_now = io->drain_posted = true;
    }
    if (post_now) schedule_drain(io);
  }
};

namespace {

// After close_session, the reader escalates while the output does not end:
// SIGHUP, then SIGKILL, then it stops reading. Answers false when the reader
// should give up; sets `timeout_ms` to the wait until the next step.
class CloseWatch {
 public:
  CloseWatch(const PtyOptions& opts, SessionIo& io, int master_fd) : opts_(opts), io_(io), fd_(master_fd) {}

  bool check(int& timeout_ms) {
    // -1 makes poll() wait without a limit, which is right while the session is open:
    // close_session wakes the reader itself.
    timeout_ms = -1;
    if (!io_.closed.load(std::memory_order_acquire)) return true;
    const auto since = Clock::now() - Clock::time_point(Clock::duration(io_.closed_at.load()));
    const auto t_hup = opts_.hangup_after;
    // The delays add up from the moment of closing. With the defaults of 3000, 2000 and 1000 ms,
    // SIGHUP is due at 3000, SIGKILL at 5000 and giving up at 6000.
    const auto t_kill = t_hup + opts_.kill_after;
    const auto t_stop = t_kill + opts_.abandon_after;
    // The stages are separate tests rather than else branches, so a check that comes late catches
    // up in one call, still sending SIGHUP before SIGKILL. `stage_` keeps each signal from being
    // sent twice.
    if (stage_ == 0 && since >= t_hup) {
      hang_up(io_.pid, fd_, SIGHUP);
      stage_ = 1;
    }
    if (stage_ == 1 && since >= t_kill) {
      hang_up(io_.pid, fd_, SIGKILL);
      stage_ = 2;
    }
    if (stage_ == 2 && since >= t_stop) return false;
    const auto next = stage_ == 0 ? t_hup : stage_ == 1 ? t_kill : t_stop;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - since).count();
    // duration_cast cuts off fractions, so one millisecond is added to keep poll() from returning
    // just before the deadline. At 1200 ms after closing, 1800 ms are left and the timeout becomes
    // 1801.
    timeout_ms = static_cast<int>(std::max<long long>(1, left + 1));
    return true;
  }

 private:
  const PtyOptions& opts_;
  SessionIo& io_;
  int fd_;
  int stage_ = 0;
};

// Reads until the stream ends or CloseWatch gives up, then flushes the output, announces the exit
// and reaps the shell. It takes shared ownership of `impl` and `io` because `watch` keeps plain
// references into both.
void reader_main(std::shared_ptr<PtyManager::Impl> impl, std::shared_ptr<SessionIo> io, Fd reader) {
  run_guarded_thread_body("pty-reader", [&] {
    std::vector<char> buf(kReadSize, 0);
    Utf8Stream decoder;
    CloseWatch watch(impl->opts, *io, reader.get());
    bool give_up = false;
    // Passed to both places where the reader can be held up, flow control and the full queue, so
    // that close deadlines are still met there. `give_up` carries the answer out to the main loop.
    auto keep_waiting = [&] {
      int ignored;
      if (!watch.check(ignored)) give_up = true;
      return !give_up;
    };
    auto emit = [&](std::string piece) { impl->push_output(io, std::move(piece), keep_waiting); };

    while (!give_up) {
      impl->flow->wait_ready(io->id, keep_waiting);
      int timeout_ms;
      // Checked before each read, so a program that keeps printing after the close still gets its
      // signals.
      if (!watch.check(timeout_ms)) break;
      const ssize_t n = ::read(reader.get(), buf.data(), buf.size());
      if (n > 0) {
        decoder.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), emit);
        continue;
      }
      if (n == 0) break;  // end of stream
      if (errno == EINTR) continue;
      if (errno != EAGAIN) break;  // EIO once the shell side is gone
      // Nothing to read for now: wait for output, a wake from close_session or the next close
      // deadline. The loop then starts again and lets read() report what happened.
      pollfd fds[2] = {{reader.get(), POLLIN, 0}, {io->reader_wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN)) clear_wake(io->reader_wake.get());
    }
    // A character cut off at the end of the stream becomes a replacement character. This has to
    // come before push_exit, or text would follow the exit.
    decoder.finish(emit);
    impl->flow->forget(io->id);
    impl->push_exit(io);
    reader.reset();
    {
      std::lock_guard<std::mutex> lock(io->in_mu);
      io->reader_ended = true;
    }
    wake(io->writer_wake.get());
    int status;
    // Reaping comes last, on the same thread that sends the signals. Until then the pid stays
    // taken, so CloseWatch cannot hit an unrelated process that was given the same number.
    while (::waitpid(io->pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
}

// Holds in_mu except while in poll(). The descriptor is non-blocking, so a write under the lock
// does not stall queue_input on a full terminal.
void writer_main(std::shared_ptr<SessionIo> io) {
  run_guarded_thread_body("pty-writer", [&] {
    std::unique_lock<std::mutex> lock(io->in_mu);
    for (;;) {
      const bool empty = io->inbox_pending() == 0;
      // Closing alone is not enough to stop: queued input, including the final line feed and
      // end-of-file character, is delivered first, unless the reader has ended or a write has
      // failed.
      if (io->closing && (empty || io->reader_ended || io->write_error)) break;
      if (!empty && !io->write_error) {
        const ssize_t n = ::write(io->writer.get(), io->inbox.data() + io->inbox_off, io->inbox_pending());
        if (n > 0) {
          io->inbox_off += static_cast<std::size_t>(n);
          if (io->inbox_pending() == 0) {
            io->inbox.clear();
            io->inbox_off = 0;
          }
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
          // Kept for the next queue_input call to report. The pending bytes are dropped, and no
          // write is tried until that report has cleared the error.
          io->write_error = "Write failed: " + errno_text(errno);
          io->inbox.clear();
          io->inbox_off = 0;
          continue;
        }
        // The number stays valid without the lock because only this thread closes the writer, at
        // the end of this function.
        const int fd = io->writer.get();
        lock.unlock();
        pollfd fds[2] = {{fd, POLLOUT, 0}, {io->writer_wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready > 0 && (fds[1].revents & POLLIN)) clear_wake(io->writer_wake.get());
        lock.lock();
        // A hang-up means no one holds the terminal's other side: what is
        // queued can never be taken.
        if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR)) && !io->write_error) {
          io->write_error = "Write failed: " + errno_text(EIO);
          io->inbox.clear();
          io->inbox_off = 0;
        }
        continue;
      }
      lock.unlock();
      pollfd wake_fd{io->writer_wake.get(), POLLIN, 0};
      // Nothing to write: sleep until queue_input or release_writer signals. A wake sent between
      // the unlock and this poll() is still counted in the eventfd.
      if (::poll(&wake_fd, 1, -1) > 0) clear_wake(io->writer_wake.get());
      lock.lock();
    }
    io->writer.reset();
  });
}

// Main thread: write what the terminal takes now, queue the rest.
base::Error write_failure(std::string text) { return {base::ErrorCode::io, std::move(text)}; }

// Takes the input in full or returns an error. An error left by the writer thread is reported
// once, and the data of the call that receives it is not sent.
std::optional<base::Error> queue_input(SessionIo& io, std::string_view data, std::size_t limit) {
  std::lock_guard<std::mutex> lock(io.in_mu);
  if (io.write_error) {
    std::string error = std::move(*io.write_error);
    io.write_error.reset();
    return write_failure(std::move(error));
  }
  // Once the shell and everything it started have let go of the terminal,
  // the master still takes bytes and the line discipline drops them.
  if (slave_closed(io.writer.get())) {
    io.inbox.clear();
    io.inbox_off = 0;
    return write_failure("Write failed: " + errno_text(EIO));
  }
  // Checked before anything is written, so input over the limit is refused whole. With a limit of
  // 8388608 and 8000000 bytes pending, 400000 more are refused, while 388608 just fit.
  if (io.inbox_pending() + data.size() > limit) return write_failure("Write failed: " + errno_text(ENOBUFS));
  // Writing directly is allowed only with nothing pending; otherwise these bytes would overtake
  // the queued ones.
  if (io.inbox_pending() == 0) {
    while (!data.empty()) {
      const ssize_t n = ::write(io.writer.get(), data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else {
        return write_failure("Write failed: " + errno_text(n < 0 ? errno : EIO));
      }
    }
    if (data.empty()) return std::nullopt;
    io.inbox.clear();
    io.inbox_off = 0;
  } else if (io.inbox_off > (1u << 20) && io.inbox_off * 2 > io.inbox.size()) {
    // Drops the written part once it exceeds 1 MiB and half the string, so each move copies less
    // than has already been written. With 3 MiB of 5 MiB written, 2 MiB move to the front; with 2
    // MiB of 5 MiB nothing moves.
    io.inbox.erase(0, io.inbox_off);
    io.inbox_off = 0;
  }
  io.inbox.append(data.data(), data.size());
  wake(io.writer_wake.get());
  return std::nullopt;
}

// Releases the writer: a line feed and the end-of-file character go after
// whatever input is still queued, then the writer thread closes it.
void release_writer(SessionIo& io, unsigned char eof) {
  {
    std::lock_guard<std::mutex> lock(io.in_mu);
    if (!io.write_error) {
      io.inbox.push_back('\n');
      if (eof != 0) io.inbox.push_back(static_cast<char>(eof));
    }
    io.closing = true;
  }
  io.closed_at.store(Clock::now().time_since_epoch().count());
  io.closed.store(true, std::memory_order_release);
  wake(io.writer_wake.get());
  // The reader may be in poll() without a timeout; waking it makes CloseWatch start counting.
  wake(io.reader_wake.get());
}

// waitpid() can block until the shell exits, so it gets its own thread. It names one pid and
// leaves the exit status of other children alone.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

PtyManager::PtyManager() : PtyManager(PtyOptions{}) {}

PtyManager::PtyManager(PtyOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->opts = std::move(options);
  // Built after the options are stored, since its limits are read from them.
  impl_->flow = std::make_unique<OutputFlow>(FlowLimits{impl_->opts.ack_window, impl_->opts.ack_stall});
}

PtyManager::~PtyManager() {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> lock(impl_->map_mu);
    // Ids are copied first because close_session locks map_mu itself and erases entries, which
    // would break this loop.
    for (const auto& [id, _] : impl_->sessions) ids.push_back(id);
  }
  for (const auto& id : ids) close_session(id);
}

void PtyManager::set_event_sink(EventSink sink) {
  std::lock_guard<std::mutex> lock(impl_->sink_mu);
  impl_->sink = std::move(sink);
}

Result<SessionInfo> PtyManager::create_session(uint16_t cols, uint16_t rows,
                                               std::optional<std::string> title) {
  std::string error;
  PtyPair pair;
  if (!open_pty_pair(rows, cols, pair, error))
    return base::Error{base::ErrorCode::io, "Failed to open PTY: " + error};
  const ShellPlan plan = plan_shell(current_environment(), impl_->opts.fallback_shells, path_exists);
  const pid_t pid = spawn_on_slave(plan, pair.slave.get(), error);
  // The parent must let go of its slave descriptor: while it is open, the master does not report
  // the end when the shell side is gone.
  pair.slave.reset();
  if (pid < 0) return base::Error{base::ErrorCode::io, "Failed to spawn shell: " + error};

  const std::string id = new_session_id();
  // Without a title, the first four characters of the id are used: an id starting with 3f9a gives
  // "Shell 3f9a".
  std::string session_title = title ? std::move(*title) : "Shell " + id.substr(0, 4);

  auto fail = [&](std::string text) -> Result<SessionInfo> {
    // The shell gets a hang-up when the master closes; it is reaped here.
    reap_in_background(pid);
    return base::Error{base::ErrorCode::io, std::move(text)};
  };
  Fd writer = duplicate(pair.master.get(), error);
  if (!writer) return fail("Failed to get PTY writer: " + error);
  Fd reader = duplicate(pair.master.get(), error);
  if (!reader) return fail("Failed to get PTY reader: " + error);
  // Neither side ever blocks on the terminal: the reader and the writer
  // thread wait in poll().
  const int flags = ::fcntl(pair.master.get(), F_GETFL);
  // Setting the flag on the master is enough, as duplicated descriptors share their file status
  // flags. The existing flags are read first so that they are kept.
  if (flags < 0 || ::fcntl(pair.master.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail("Failed to get PTY reader: " + errno_text(errno));
  }
  auto io = std::make_shared<SessionIo>();
  io->id = id;
  io->pid = pid;
  io->reader_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  io->writer_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!io->reader_wake || !io->writer_wake) return fail("Failed to get PTY reader: " + errno_text(errno));
  io->writer = std::move(writer);

  {
    // The entry is added before the threads start, so that the close_session call in the catch
    // block can find it. The enclosing block releases map_mu first, since close_session takes it
    // again.
    std::lock_guard<std::mutex> lock(impl_->map_mu);
    Session session;
    session.title = session_title;
    session.master = std::move(pair.master);
    session.io = io;
    session.cols = cols;
    session.rows = rows;
    session.alive = true;
    impl_->sessions.emplace(id, std::move(session));
  }
  try {
    std::thread(writer_main, io).detach();
    std::thread(reader_main, impl_, io, std::move(reader)).detach();
  } catch (const std::system_error& e) {
    close_session(id);
    return base::Error{base::ErrorCode::io, std::string("Failed to get PTY reader: ") + e.what()};
  }

  return SessionInfo{id, std::move(session_title), true, cols, rows};
}

namespace {
const base::Error kNoSession{base::ErrorCode::not_found, "Session not found"};
}  // namespace

std::optional<base::Error> PtyManager::write_input(std::string_view session_id, std::string_view data) {
  std::shared_ptr<SessionIo> io;
  {
    std::lock_guard<std::mutex> lock(impl_->map_mu);
    auto it = impl_->sessions.find(std::string(session_id));
    if (it == impl_->sessions.end()) return kNoSession;
    // The shared pointer keeps the input state alive after map_mu is released, so writing does not
    // hold up work on other sessions.
    io = it->second.io;
  }
  return queue_input(*io, data, impl_->opts.input_queue_limit);
}

std::optional<base::Error> PtyManager::resize_session(std::string_view session_id, uint16_t cols,
                                                      uint16_t rows) {
  std::lock_guard<std::mutex> lock(impl_->map_mu);
  auto it = impl_->sessions.find(std::string(session_id));
  if (it == impl_->sessions.end()) return kNoSession;
  it->second.cols = cols;
  it->second.rows = rows;
  std::string error;
  // Done under map_mu so that close_session cannot close the master meanwhile. Note the argument
  // order: rows come before columns here.
  if (!set_window_size(it->second.master.get(), rows, cols, error))
    return base::Error{base::ErrorCode::io, "Resize failed: " + error};
  return std::nullopt;
}

void PtyManager::rename_session(std::string_view session_id, std::string title) {
  std::lock_guard<std::mutex> lock(impl_->map_mu);
  auto it = impl_->sessions.find(std::string(session_id));
  if (it != impl_->sessions.end()) it->second.title = std::move(title);
}

void PtyManager::close_session(std::string_view session_id) {
  std::lock_guard<std::mutex> lock(impl_->map_mu);
  auto it = impl_->sessions.find(std::string(session_id));
  if (it == impl_->sessions.end()) return;
  // Moved out before the erase, so the entry disappears from lookups while its descriptors are
  // still released in a chosen order. The end-of-file character has to be read before the master
  // is closed.
  Session session = std::move(it->second);
  impl_->sessions.erase(it);
  // Release order: master, writer, title.
  const unsigned char eof = eof_char(session.master.get());
  session.master.reset();
  release_writer(*session.io, eof);
  impl_->flow->forget(session.io->id);
  session.io.reset();
  session.title.clear();
}

void PtyManager::mark_session_dead(std::string_view session_id) {
  std::lock_guard<std::mutex> lock(impl_->map_mu);
  auto it = impl_->sessions.find(std::string(session_id));
  // Changes only what list_sessions reports; the threads and descriptors are untouched. The end of
  // the shell does not clear the flag by itself.
  if (it != impl_->sessions.end()) it->second.alive = false;
}

std::vector<SessionInfo> PtyManager::list_sessions() const {
  std::lock_guard<std::mutex> lock(impl_->map_mu);
  std::vector<SessionInfo> out;
  out.reserve(impl_->sessions.size());
  // The order is that of the hash map, so callers cannot rely on creation order.
  for (const auto& [id, s] : impl_->sessions) out.push_back({id, s.title, s.alive, s.cols, s.rows});
  return out;
}

void PtyManager::ack_output(std::size_t chars) { impl_->flow->acked(chars); }

bool PtyManager::output_paused(std::string_view session_id) const {
  return impl_->flow->paused(std::string(session_id));
}

std::optional<int> PtyManager::shell_pid(std::string_view session_id) const {
  std::lock_guard<std::mutex> lock(impl_->map_mu);
  auto it = impl_->sessions.find(std::string(session_id));
  if (it == impl_->sessions.end()) return std::nullopt;
  return it->second.io->pid;
}

}  // namespace quenk::pty
