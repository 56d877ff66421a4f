/*
 * Turns a stored sign-in token into a usage snapshot. Both fetches check the opt-in, read the
 * token, send the request and let snapshot_of judge the answer. The Claude path makes a single
 * attempt, while the Codex path may refresh its token before the request and again after a 401.
 * codex_get_account runs the whole Codex path and picks its fields from the parsed reply, then
 * adds model and effort from the local configuration.
 */
#include "ai_tools/usage_fetch.hpp"

#include "ai_tools/claude_credentials.hpp"
#include "ai_tools/codex_auth.hpp"
#include "ai_tools/codex_config.hpp"
#include "ai_tools/json_error.hpp"
#include "ai_tools/json_member.hpp"
#include "ai_tools/usage_http.hpp"

namespace quenk::ai_tools {

using nlohmann::json;
using Snapshot = base::Result<nlohmann::ordered_json>;
using base::ErrorCode;

namespace {

http::Headers claude_headers(const std::string& token) {
  return {{"Authorization", "Bearer " + token},
          {"anthropic-beta", "oauth-2025-04-20"},
          {"User-Agent", kUsageUserAgent}};
}

HttpAnswer codex_usage_request(const UsageHttp& client, const UsageContext& ctx, const std::string& token) {
  return client.get(ctx.endpoints.codex_usage_url, {{"Authorization", "Bearer " + token},
                                                    {"Accept", "application/json"},
                                                    {"User-Agent", kUsageUserAgent}});
}

// The answer's body, status and JSON into a snapshot (the common tail of
// both fetches). The raw reply of the parsed JSON is also handed back.
Snapshot snapshot_of(const UsageContext& ctx, const HttpAnswer& answer, json* raw_out = nullptr) {
  // A cut answer can carry status 200 with an empty body, so it must be caught before success() or
  // it would be reported as bad JSON. Callers return on no_response themselves before they get
  // here.
  if (answer.kind == HttpAnswer::Kind::cut_body) return Snapshot::fail(answer.failure_code(), answer.error);
  if (!answer.success())
    return Snapshot::fail(service_status_code(answer.status, answer.body),
                          "upstream " + answer.status_text() + ": " + answer.body);
  json raw;
  try {
    raw = json::parse(answer.body);
  } catch (const json::exception& e) {
    return Snapshot::fail(ErrorCode::invalid_data, "parse json: " + json_error_text(answer.body, e));
  }
  nlohmann::ordered_json snap;
  // The parsed reply's objects come out with their keys in ascending order.
  snap["raw"] = nlohmann::ordered_json::parse(raw.dump());
  snap["fetched_at"] = ctx.timestamp();
  // Moved out last because the dump above still needs it; on a failure return the caller's raw_out
  // stays untouched.
  if (raw_out) *raw_out = std::move(raw);
  return Snapshot::ok(std::move(snap));
}

Snapshot codex_usage(const UsageContext& ctx, json* raw_out) {
  if (auto off = ctx.gate()) return *off;
  TokensSeen due_seen;
  // The result is dropped on purpose: when this early refresh fails, the stored token is still
  // tried and the service's answer decides.
  if (codex_refresh_due(ctx, &due_seen)) (void)refresh_codex_auth(ctx, due_seen);
  auto token = read_codex_token(ctx);
  if (!token.has_value()) return Snapshot::fail(token.error);
  UsageHttp client(ctx.endpoints);
  auto answer = codex_usage_request(client, ctx, token.value->access_token);
  if (answer.kind == HttpAnswer::Kind::no_response)
    return Snapshot::fail(answer.failure_code(), "request failed: " + answer.error);
  if (answer.status == 401) {
    // One refresh and one retry; a failed refresh leaves the 401 standing.
    auto refreshed = refresh_codex_auth(ctx, token.value->seen);
    // On success the retry replaces the 401 answer, and a second 401 is not refreshed again. On
    // failure the first answer goes on to snapshot_of, which reports it as auth_expired.
    if (refreshed.has_value()) {
      answer = codex_usage_request(client, ctx, *refreshed.value);
      if (answer.kind == HttpAnswer::Kind::no_response)
        return Snapshot::fail(answer.failure_code(), "request failed (post-refresh): " + answer.error);
    }
  }
  return snapshot_of(ctx, answer, raw_out);
}

}  // namespace

Snapshot claude_get_usage(const UsageContext& ctx) {
  if (auto off = ctx.gate()) return *off;
  auto token = read_claude_oauth(ctx);
  if (!token.has_value()) return token.error;
  UsageHttp client(ctx.endpoints);
  auto answer = client.get(ctx.endpoints.claude_usage_url, claude_headers(*token.value));
  if (answer.kind == HttpAnswer::Kind::no_response)
    return Snapshot::fail(answer.failure_code(), "request failed: " + answer.error);
  return snapshot_of(ctx, answer);
}

Snapshot fetch_codex_usage(const UsageContext& ctx) { return codex_usage(ctx, nullptr); }

base::Result<nlohmann::ordered_json> codex_get_account(const UsageContext& ctx) {
  if (auto off = ctx.gate()) return *off;
  json raw;
  auto usage = codex_usage(ctx, &raw);
  // raw is filled only on success, so this return has to precede text_or_null.
  if (!usage.has_value()) return usage;
  auto config = codex_read_config(ctx.home());
  auto text_or_null = [&](const char* key) {
    const std::string* v = text_member(&raw, key);
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json account;
  account["email"] = text_or_null("email");
  account["plan_type"] = text_or_null("plan_type");
  account["account_id"] = text_or_null("account_id");
  // An unreadable configuration does not fail the account: model and effort then come from a
  // default CodexConfig.
  const auto cfg = config.has_value() ? to_json(*config.value) : to_json(CodexConfig{});
  account["model"] = cfg["model"];
  account["effort"] = cfg["effort"];
  return Snapshot::ok(std::move(account));
}

}  // namespace quenk::ai_tools
