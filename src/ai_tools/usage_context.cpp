/*
 * Binds one ToolEnv and one copied set of endpoints into each context, so a later
 * set_command_endpoints call changes only contexts made after it.
 */
#include "ai_tools/usage_context.hpp"

#include "ai_tools/live_quota.hpp"
#include "ai_tools/utc_timestamp.hpp"

namespace quenk::ai_tools {

std::optional<base::Error> UsageContext::gate() const { return live_quota_gate(env); }

std::string UsageContext::timestamp() const { return utc_timestamp(env.now()); }

std::uint64_t UsageContext::now_ms() const {
  // The millisecond clock is optional; without it whole seconds are scaled, so 12 s gives 12000.
  const std::int64_t ms = env.now_ms ? env.now_ms() : env.now() * 1000;
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

namespace {

UsageEndpoints& command_endpoints() {
  static UsageEndpoints endpoints = release_endpoints();
  return endpoints;
}

}  // namespace

void set_command_endpoints(UsageEndpoints endpoints) { command_endpoints() = std::move(endpoints); }

UsageContext process_usage_context() { return UsageContext{ToolEnv::from_process(), command_endpoints()}; }

}  // namespace quenk::ai_tools
