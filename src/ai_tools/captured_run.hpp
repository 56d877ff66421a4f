#pragma once
// Running a helper program for its standard output, with a time limit.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quenk::ai_tools {

struct CapturedRun {
  std::string output;  // its standard output, whole
  int status = 0;      // as from waitpid
};

struct CapturedRunSetup {
  // The child's whole environment ("KEY=VALUE"); none = ours.
  std::optional<std::vector<std::string>> env;
  // In a session of its own, without a controlling terminal (for an
  // interactive shell), instead of only a process group of its own.
  bool new_session = false;
};

// Runs `program` (looked up on PATH when it holds no "/") with `args`,
// standard input from /dev/null and errors discarded. Nothing when it cannot
// be started, prints more than `max_output` bytes, or has not ended within
// `limit` (then it and every process it started are killed).
std::optional<CapturedRun> run_captured(const std::string& program, std::vector<std::string> args,
                                        std::chrono::milliseconds limit, size_t max_output,
                                        const CapturedRunSetup& setup = {});

}  // namespace quenk::ai_tools
