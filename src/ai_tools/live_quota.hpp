#pragma once
// The live-quota opt-in: the user's consent to reading the AI CLIs' stored
// login tokens and calling the vendors' usage services.
//
// On when QUENK_USAGE_LIVE is exactly "1", or when ~/.quenk/usage-settings.json
// (written by the sidecar) is a JSON object whose member liveQuota is the JSON
// value true. Anything else, no home folder or an unreadable file is off.
// Checked afresh at every call; nothing is cached.
#include <optional>
#include <string>
#include <string_view>

#include "ai_tools/tool_env.hpp"
#include "base/result.hpp"

namespace quenk::ai_tools {

inline constexpr std::string_view kLiveQuotaOptInText =
    "opt-in: Live quota refresh is off. Quenkdesk does not read your CLI login token unless you turn it on "
    "in Settings > AI Usage.";

bool usage_live_quota_enabled(const ToolEnv& env);

// None when the opt-in is on; otherwise the opt-in text with code
// opt-in-required, the error a gated
// command fails with. Every command that touches a login token calls this
// before it reads any other file or makes any request; register such
// commands with gated_by_live_quota (live_quota_commands.hpp) so the gate
// is the first thing they run.
std::optional<base::Error> live_quota_gate(const ToolEnv& env);

}  // namespace quenk::ai_tools
