/*
 * Opens a terminal pair and starts a program on its slave side. The usual path is open_pty_pair,
 * which also sets the size, then spawn_on_slave with the slave descriptor. Failures come back as
 * text made from errno, so errno is read before another call can change it. The forked child
 * reports its own failures to the parent through a pipe.
 */
#include "pty_manager/pty_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quenk::pty {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string errno_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text (maybe not in buf).
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

bool open_pty_pair(uint16_t rows, uint16_t cols, PtyPair& out, std::string& error) {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    error = errno_text(errno);
    return false;
  }
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) {
    error = errno_text(errno);
    return false;
  }
  Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) {
    error = errno_text(errno);
    return false;
  }
  if (!set_window_size(master.get(), rows, cols, error)) return false;
  // out is touched only after every step has worked; on an earlier return the local Fd objects
  // close what was opened.
  out.master = std::move(master);
  out.slave = std::move(slave);
  return true;
}

bool set_window_size(int master_fd, uint16_t rows, uint16_t cols, std::string& error) {
  struct winsize ws {};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (::ioctl(master_fd, TIOCSWINSZ, &ws) != 0) {
    error = errno_text(errno);
    return false;
  }
  return true;
}

Fd duplicate(int fd, std::string& error) {
  // The 3 is the lowest number the copy may get, which keeps it off standard input, output and
  // error.
  Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!copy) error = errno_text(errno);
  return copy;
}

bool slave_closed(int master_fd) {
  // A timeout of 0 makes this a check without waiting. poll reports POLLHUP even though only
  // POLLOUT is asked for.
  pollfd fd{master_fd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&fd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (fd.revents & POLLHUP) != 0;
}

unsigned char eof_char(int master_fd) {
  struct termios t {};
  if (::tcgetattr(master_fd, &t) != 0) return 4;  // the usual ^D
  return t.c_cc[VEOF];
}

namespace {

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void child_fail(int report_fd, int err) {
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

pid_t spawn_on_slave(const ShellPlan& plan, int slave_fd, std::string& error) {
  // Everything the child needs is built before fork.
  std::vector<char*> argv;
  // The pointers borrow from plan's strings, so plan must stay unchanged until the fork.
  argv.push_back(const_cast<char*>(plan.program.c_str()));
  for (const auto& a : plan.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : plan.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno_text(errno);
    return -1;
  }

  // Keep the report pipe clear of 0, 1 and 2, which the child overwrites.
  for (int& end : report) {
    // If the program runs with descriptor 0 closed, the pipe may get number 0, and the child's
    // dup2 would then destroy it.
    if (end <= 2) {
      const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
      ::close(end);
      end = moved;
    }
  }
  if (report[0] < 0 || report[1] < 0) {
    error = errno_text(errno);
    if (report[0] >= 0) ::close(report[0]);
    if (report[1] >= 0) ::close(report[1]);
    return -1;
  }

  sigset_t all, previous;
  ::sigfillset(&all);
  // No signal handler of ours may run in the child before exec.
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // At least 3 after the move above. With rfd 7, the two close_range calls cover 3 to 6 and 8
    // upwards.
    const int rfd = report[1];
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // exec resets handlers but keeps ignored signals ignored, so each one is set to its default.
    // SIGKILL and SIGSTOP cannot be changed.
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int slave = slave_fd;
    if (slave <= 2) {  // dup2 onto itself would keep close-on-exec
      slave = ::fcntl(slave_fd, F_DUPFD, 3);
      if (slave < 0) child_fail(rfd, errno);
    }
    // Must come before TIOCSCTTY: only a session leader without a controlling terminal can take
    // one.
    if (::setsid() < 0) child_fail(rfd, errno);
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) child_fail(rfd, errno);
    // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 stay open in the new
    // program.
    for (int target = 0; target <= 2; ++target) {
      if (::dup2(slave, target) < 0) child_fail(rfd, errno);
    }
    // Drop every other descriptor but the error report pipe (close-on-exec).
    if (rfd > 3) ::close_range(3, rfd - 1, 0);
    ::close_range(rfd + 1, ~0U, 0);
    if (::chdir(plan.cwd.c_str()) != 0) child_fail(rfd, errno);
    ::execve(argv[0], argv.data(), envp.data());
    // execve returns only when it failed.
    child_fail(rfd, errno);
  }
  // Saved at once, because the calls that follow may overwrite errno.
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    error = errno_text(fork_errno);
    return -1;
  }
  int child_errno = 0;
  ssize_t got;
  // Waits until the child has executed the program or failed. The parent's write end had to be
  // closed first, or the read would never see the end of the pipe.
  do {
    got = ::read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // A successful exec closes the pipe and the read gives 0; a whole int is the errno of the step
  // that failed.
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status;
    // Collects the failed child, which would otherwise remain as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = errno_text(child_errno);
    return -1;
  }
  return pid;
}

}  // namespace quenk::pty
