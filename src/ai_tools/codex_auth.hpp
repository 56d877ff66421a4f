#pragma once
// The Codex CLI's sign-in (~/.codex/auth.json): the access token the usage
// request sends, whether the stored tokens are old enough to refresh, and
// the refresh itself against the OpenAI OAuth token endpoint.
//
// The refresh is the one place the program writes a Codex file. It is
// single-flight across the whole process: refreshes queue on one lock, and a
// refresh whose caller read the tokens before another refresh replaced them
// uses the new tokens instead of spending the refresh token a second time
// (a second use can make the service end the CLI's login). The file is
// replaced atomically (temp file of mode 0600, synced, renamed), with every
// member the CLI keeps, at every depth, written back unchanged.
#include <string>

#include <nlohmann/json.hpp>

#include "ai_tools/usage_context.hpp"

namespace quenk::ai_tools {

// The members of `tokens` that tell one refresh from the next, as a caller
// read them.
struct TokensSeen {
  nlohmann::json refresh_token;  // null when absent
  nlohmann::json last_refresh;   // null when absent
  bool operator==(const TokensSeen&) const = default;
};

struct CodexToken {
  std::string access_token;
  TokensSeen seen;
};

base::Result<CodexToken> read_codex_token(const UsageContext& ctx);

// Whether the stored tokens should be refreshed before fetching usage;
// `seen` (optional) gets the tokens the answer was based on.
bool codex_refresh_due(const UsageContext& ctx, TokensSeen* seen = nullptr);

// The whole-date part of the rule, given the last_refresh text and today's
// day number (days since 1970-01-01).
bool codex_refresh_due_for(const std::string& last_refresh, long long today);
// Days since 1970-01-01 of a civil date (month and day of 0 allowed).
long long day_number(long long y, long long m, long long d);

// Refreshes the tokens and returns the new access token. With `seen`, when
// the file's tokens no longer match it, another refresh has already run:
// no request is made and the file's access token is returned.
base::Result<std::string> refresh_codex_auth(const UsageContext& ctx, const TokensSeen& seen);
// Refreshes against the tokens as they are now (the explicit command).
base::Result<std::string> refresh_codex_auth(const UsageContext& ctx);

// The command: the opt-in gate, then a refresh; true or the error.
base::Result<bool> codex_refresh_token(const UsageContext& ctx);

}  // namespace quenk::ai_tools
