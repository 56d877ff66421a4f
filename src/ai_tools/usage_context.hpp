#pragma once
// What the credential, refresh and usage code reads from the world outside
// it: the host (home folder, variables for the opt-in, clock) and the
// service endpoints, both decided once by the composition root.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "ai_tools/tool_env.hpp"
#include "ai_tools/usage_endpoints.hpp"
#include "base/result.hpp"

namespace quenk::ai_tools {

struct UsageContext {
  ToolEnv env;
  UsageEndpoints endpoints;

  const std::optional<std::filesystem::path>& home() const { return env.home; }
  // Nothing when the live-quota opt-in is on, else the opt-in error.
  std::optional<base::Error> gate() const;
  // The UTC timestamp text of now.
  std::string timestamp() const;
  // Milliseconds since the epoch, 0 before it.
  std::uint64_t now_ms() const;
};

// The running process with the commands' endpoints: the compiled constants,
// unless a test harness replaced them with set_command_endpoints.
UsageContext process_usage_context();

// For test harnesses only (a test build's composition root): the endpoints
// the commands use from now on. Call before any command runs. The shipped
// program never calls it, and nothing it reads (environment, settings, the
// page) leads here.
void set_command_endpoints(UsageEndpoints endpoints);

}  // namespace quenk::ai_tools
