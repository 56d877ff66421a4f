#include "ai_tools/model_list.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/child_process.hpp"
#include "base/host_checks.hpp"

namespace quenk::ai_tools {

namespace {

constexpr size_t kMaxOutput = 8 * 1024 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::vector<std::string> parse_model_list(std::string_view output) {
  std::vector<std::string> names;
  if (!host::valid_utf8(output)) return names;
  bool heading = true;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (heading) {
      heading = false;
      continue;
    }
    size_t b = 0;
    while (b < line.size() && is_blank(line[b])) ++b;
    size_t e = b;
    while (e < line.size() && !is_blank(line[e])) ++e;
    if (e > b) names.emplace_back(line.substr(b, e - b));
  }
  return names;
}

std::vector<std::string> list_local_models(const std::string& program, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  Fd read_end{pipe_fds[0]};
  Fd write_end{pipe_fds[1]};

  SpawnOptions options;
  options.program = program;
  options.args = {"list"};
  options.stdout_fd = write_end.fd;
  options.stderr_to_null = true;
  options.stdin_from_null = true;
  options.new_process_group = true;
  auto [child, error] = ChildProcess::spawn(options);
  ::close(write_end.fd);
  write_end.fd = -1;
  if (!child) return {};

  auto give_up = [&child] {
    child->signal_group(SIGKILL);
    child->wait();
    return std::vector<std::string>{};
  };

  std::string output;
  char buffer[16384];
  for (;;) {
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
    output.append(buffer, static_cast<size_t>(n));
    if (output.size() > kMaxOutput) return give_up();
  }

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const auto status = child->wait_for(left > std::chrono::milliseconds(0) ? left : std::chrono::milliseconds(0));
  if (!status) return give_up();
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return {};
  return parse_model_list(output);
}

}  // namespace quenk::ai_tools
