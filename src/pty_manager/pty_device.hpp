#pragma once
// Thin layer over the system's pseudo-terminals: open a pair, start a program
// on the slave side, set the window size. Every descriptor is close-on-exec.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "pty_manager/shell_plan.hpp"

namespace quenk::pty {

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct PtyPair {
  Fd master;
  Fd slave;
};

// Returns false with `error` set to the system's text.
bool open_pty_pair(uint16_t rows, uint16_t cols, PtyPair& out, std::string& error);

// Sets the terminal's window size (pixel sizes 0).
bool set_window_size(int master_fd, uint16_t rows, uint16_t cols, std::string& error);

// Starts `plan` in a new session whose controlling terminal is the slave,
// with default signal dispositions, an empty signal mask and no descriptor
// of ours beyond 0, 1 and 2. Returns the pid, or -1 with `error` set (a
// program that cannot be executed is reported here, not by a later exit).
pid_t spawn_on_slave(const ShellPlan& plan, int slave_fd, std::string& error);

// A second descriptor of the master (close-on-exec), or an invalid Fd.
Fd duplicate(int fd, std::string& error);

// True once no descriptor of the slave side is open any more (the master
// reports a hang-up). Writes to the master still succeed then: the slave's
// line discipline takes the bytes and drops them, so only this tells that
// input can never be read.
bool slave_closed(int master_fd);

// The terminal's current end-of-file character, 0 when none is defined.
unsigned char eof_char(int master_fd);

std::string errno_text(int err);

}  // namespace quenk::pty
