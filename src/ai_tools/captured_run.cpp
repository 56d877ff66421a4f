/*
 * Starts a child with its output on a pipe, collects from the pipe until it closes, then waits for
 * the exit status. One deadline, fixed before the spawn, covers both the reading and the waiting.
 * A failure after the start ends in give_up, which kills the child's process group, reaps the
 * child and returns nothing, so partial output is never handed back.
 */
#include "ai_tools/captured_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/child_process.hpp"

namespace quenk::ai_tools {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<CapturedRun> run_captured(const std::string& program, std::vector<std::string> args,
                                        std::chrono::milliseconds limit, size_t max_output,
                                        const CapturedRunSetup& setup) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end{pipe_fds[0]};
  Fd write_end{pipe_fds[1]};

  SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.stdout_fd = write_end.fd;
  options.stderr_to_null = true;
  options.stdin_from_null = true;
  options.new_process_group = true;
  options.new_session = setup.new_session;
  options.env = setup.env;
  auto [child, error] = ChildProcess::spawn(options);
  ::close(write_end.fd);
  // Closing our copy is what lets read() report the end of output once the child's side is closed;
  // the -1 keeps the destructor from closing the same number again.
  write_end.fd = -1;
  if (!child) return std::nullopt;

  auto give_up = [&child]() -> std::optional<CapturedRun> {
    child->signal_group(SIGKILL);
    child->wait();
    return std::nullopt;
  };

  CapturedRun run;
  char buffer[16384];
  for (;;) {
    // Worked out afresh each round: with a limit of 3000 ms and 1200 ms gone, poll() waits at most
    // 1800 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return give_up();
    pollfd p{read_end.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return give_up();
    if (ready == 0) continue;  // the deadline check above ends it
    const ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up();
    if (n == 0) break;  // end of output
    run.output.append(buffer, static_cast<size_t>(n));
    if (run.output.size() > max_output) return give_up();
  }

  // The end of output does not mean that the child has ended, so it gets whatever is left of the
  // limit.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const auto status =
      child->wait_for(left > std::chrono::milliseconds(0) ? left : std::chrono::milliseconds(0));
  if (!status) return give_up();
  run.status = *status;
  return run;
}

}  // namespace quenk::ai_tools
