#include "ai_tools/claude_credentials.hpp"

#include "ai_tools/file_io.hpp"
#include "ai_tools/json_member.hpp"

namespace quenk::ai_tools {

using nlohmann::json;

namespace {

using base::Error;
using base::ErrorCode;

const Error kNotFound{ErrorCode::auth_missing,
                      "Claude Code credentials not found at ~/.claude/.credentials.json"};
const Error kNotSignedIn{ErrorCode::auth_missing, "Claude Code not signed in"};
// A token that runs out within the minute: the same words, but the sign-in
// is there and only needs the CLI to renew it.
const Error kExpired{ErrorCode::auth_expired, kNotFound.message};

std::filesystem::path credentials_path(const std::filesystem::path& home) {
  return home / ".claude" / ".credentials.json";
}

// The parsed credentials file, or nothing when there is no home folder or
// the file is not readable JSON text.
std::optional<json> read_credentials(const std::optional<std::filesystem::path>& home) {
  if (!home) return std::nullopt;
  auto text = read_text_file(credentials_path(*home));
  if (!text) return std::nullopt;
  auto doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

const json* oauth_of(const json& doc) { return member(&doc, "claudeAiOauth"); }

}  // namespace

base::Result<std::string> read_claude_oauth(const UsageContext& ctx) {
  auto doc = read_credentials(ctx.home());
  if (!doc) return kNotFound;
  const json* oauth = oauth_of(*doc);
  const json* token = member(oauth, "accessToken");
  if (!token || !token->is_string()) return kNotFound;
  // No expiry, or one that is not a whole non-negative number: the token is used as it is.
  const json* expires = member(oauth, "expiresAt");
  if (expires && expires->is_number_unsigned()) {
    if (ctx.now_ms() + 60000 >= expires->get<std::uint64_t>()) return kExpired;
  }
  return token->get<std::string>();
}

base::Result<nlohmann::ordered_json> claude_get_account(const UsageContext& ctx) {
  using R = base::Result<nlohmann::ordered_json>;
  if (auto off = ctx.gate()) return *off;
  auto home = ctx.home();
  auto doc = read_credentials(home);
  if (!doc) return kNotSignedIn;
  const json* oauth = oauth_of(*doc);
  auto text_or_null = [&](const char* key) {
    const std::string* v = text_member(oauth, key);
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json account;
  account["subscription_type"] = text_or_null("subscriptionType");
  account["rate_limit_tier"] = text_or_null("rateLimitTier");
  account["scopes"] = nlohmann::ordered_json::array();
  if (const json* scopes = member(oauth, "scopes"); scopes && scopes->is_array()) {
    for (const auto& s : *scopes)
      if (s.is_string()) account["scopes"].push_back(s.get<std::string>());
  }
  account["from_file"] = status_readable(credentials_path(*home));
  return R::ok(std::move(account));
}

}  // namespace quenk::ai_tools
