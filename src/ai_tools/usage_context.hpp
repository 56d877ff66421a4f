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

namespace quenk::ai_tools {

struct UsageContext {
  ToolEnv env;
  UsageEndpoints endpoints;

  const std::optional<std::filesystem::path>& home() const { return env.home; }
  // Nothing when the live-quota opt-in is on, else the opt-in text.
  std::optional<std::string> gate() const;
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

// A value or the error text that the page's promise rejects with.
template <typename T>
struct Fallible {
  std::optional<T> value;
  std::string error;

  static Fallible ok(T v) { return Fallible{std::move(v), {}}; }
  static Fallible fail(std::string text) { return Fallible{std::nullopt, std::move(text)}; }
  bool has_value() const { return value.has_value(); }
};

}  // namespace quenk::ai_tools
