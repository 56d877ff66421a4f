/*
 * Decides from the environment variable or, failing that, the settings file whether live quota is
 * on, and turns a "no" into the error that gated commands return.
 */
#include "ai_tools/live_quota.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace quenk::ai_tools {

bool usage_live_quota_enabled(const ToolEnv& env) {
  if (env.var) {
    const auto live = env.var("QUENK_USAGE_LIVE");
    // Another value, such as "0", does not force the feature off; the file still decides.
    if (live && *live == "1") return true;
  }
  if (!env.home) return false;
  std::ifstream in(*env.home / ".quenk" / "usage-settings.json", std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so counts
  // as off.
  const auto doc = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return false;
  const auto it = doc.find("liveQuota");
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

std::optional<base::Error> live_quota_gate(const ToolEnv& env) {
  if (usage_live_quota_enabled(env)) return std::nullopt;
  return base::Error{base::ErrorCode::opt_in_required, std::string(kLiveQuotaOptInText)};
}

}  // namespace quenk::ai_tools
