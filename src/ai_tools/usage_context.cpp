#include "ai_tools/usage_context.hpp"

#include "ai_tools/live_quota.hpp"
#include "ai_tools/utc_timestamp.hpp"

namespace quenk::ai_tools {

std::optional<std::string> UsageContext::gate() const { return live_quota_gate(env); }

std::string UsageContext::timestamp() const { return utc_timestamp(env.now()); }

std::uint64_t UsageContext::now_ms() const {
  const std::int64_t ms = env.now_ms ? env.now_ms() : env.now() * 1000;
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

UsageContext process_usage_context(UsageEndpoints endpoints) {
  return UsageContext{ToolEnv::from_process(), std::move(endpoints)};
}

}  // namespace quenk::ai_tools
