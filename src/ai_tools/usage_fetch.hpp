#pragma once
// Claude and Codex usage and quota from the vendors' usage services, signed
// with the CLIs' own stored login tokens, only with the live-quota opt-in.
// Each call reads the opt-in, the tokens and the configuration anew. These
// block on the network: the command table runs them on the worker pool.
#include <nlohmann/json.hpp>

#include "ai_tools/usage_context.hpp"

namespace quenk::ai_tools {

// {"raw": <the service's JSON, keys sorted at every level>, "fetched_at": <UTC timestamp>}
base::Result<nlohmann::ordered_json> claude_get_usage(const UsageContext& ctx);
// The Codex usage, with one token refresh and retry after a 401 answer (and
// a refresh first when the stored tokens are old).
base::Result<nlohmann::ordered_json> fetch_codex_usage(const UsageContext& ctx);
// {"email", "plan_type", "account_id"} from the Codex usage answer and
// {"model", "effort"} from the Codex configuration.
base::Result<nlohmann::ordered_json> codex_get_account(const UsageContext& ctx);

}  // namespace quenk::ai_tools
