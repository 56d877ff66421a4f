#pragma once
// Claude Code's sign-in (~/.claude/.credentials.json), only ever read: the
// OAuth access token the usage request sends, and the account facts the
// page shows.
#include <string>

#include <nlohmann/json.hpp>

#include "ai_tools/usage_context.hpp"

namespace quenk::ai_tools {

// The access token, unless it is missing (auth-missing) or expires within
// the next minute (auth-expired).
base::Result<std::string> read_claude_oauth(const UsageContext& ctx);

// The command: {"subscription_type", "rate_limit_tier", "scopes", "from_file"}.
base::Result<nlohmann::ordered_json> claude_get_account(const UsageContext& ctx);

}  // namespace quenk::ai_tools
