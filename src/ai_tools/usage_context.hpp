#pragma once
// What the credential, refresh and usage code reads from the world outside
// it, gathered so that the composition root decides it once: the service
// endpoints, the home folder, the live-quota gate, the clock.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ai_tools/usage_endpoints.hpp"

namespace quenk::ai {

struct UsageContext {
  UsageEndpoints endpoints;
  // The home folder rule; nullopt when there is none.
  std::function<std::optional<std::filesystem::path>()> home;
  // Nothing when the live-quota opt-in is on, else the opt-in text.
  std::function<std::optional<std::string>()> gate;
  // The UTC timestamp text written into files and snapshots.
  std::function<std::string()> timestamp;
  std::function<std::chrono::system_clock::time_point()> now;
};

// The running program's context: the process's home folder, opt-in and
// clock, and the given endpoints (the compiled constants in the shipped
// program).
UsageContext system_usage_context(UsageEndpoints endpoints = release_endpoints());

// A value or the error text that the page's promise rejects with.
template <typename T>
struct Fallible {
  std::optional<T> value;
  std::string error;

  static Fallible ok(T v) { return Fallible{std::move(v), {}}; }
  static Fallible fail(std::string text) { return Fallible{std::nullopt, std::move(text)}; }
  bool has_value() const { return value.has_value(); }
};

}  // namespace quenk::ai
