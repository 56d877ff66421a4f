#pragma once
// Fixture homes for the AI tool tests: a ToolEnv over a temporary home with
// the test's own variables, no fixed search folders and a fixed clock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ai_tools/tool_env.hpp"
#include "startup_test_support.hpp"

namespace quenk::testing {

inline ai_tools::ToolEnv fixture_env(std::optional<std::filesystem::path> home,
                                     std::map<std::string, std::string> vars = {},
                                     std::int64_t now = 1767225600 /* 2026-01-01T00:00:00Z */) {
  ai_tools::ToolEnv env;
  env.home = std::move(home);
  env.var = [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.now = [now] { return now; };
  return env;
}

}  // namespace quenk::testing
