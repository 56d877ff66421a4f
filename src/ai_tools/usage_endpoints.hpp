#pragma once
// Where the usage and token requests go, and how they are made.
//
// The shipped program takes the three service addresses only from the
// compiled constants below (release_endpoints()): no environment variable,
// settings key or page call can point a login token anywhere else. A test
// build's composition root may build another UsageEndpoints (a fake server on
// 127.0.0.1 with a CA made at test time); nothing in the shipped program does.
#include <chrono>
#include <string>
#include <vector>

namespace quenk::ai_tools {

inline constexpr const char* kClaudeUsageUrl = "https://api.anthropic.com/api/oauth/usage";
inline constexpr const char* kCodexUsageUrl = "https://chatgpt.com/backend-api/wham/usage";
inline constexpr const char* kCodexTokenUrl = "https://auth.openai.com/oauth/token";
// The Codex CLI's public OAuth client identifier (not a secret).
inline constexpr const char* kCodexClientId = "app_EMoamEEZ73f0CkXaXp7hrann";
inline constexpr const char* kUsageUserAgent = "quenkdesk-community/0.2";
// The whole request, reading the answer's body included.
inline constexpr std::chrono::milliseconds kUsageRequestTimeout{15000};

struct UsageEndpoints {
  std::string claude_usage_url = kClaudeUsageUrl;
  std::string codex_usage_url = kCodexUsageUrl;
  std::string codex_token_url = kCodexTokenUrl;
  std::chrono::milliseconds timeout = kUsageRequestTimeout;
  // Test builds only: a CA bundle to trust instead of the system's, and
  // libcurl connect-to entries that reach the real host names on loopback.
  std::string ca_file;
  std::vector<std::string> connect_to;
};

// The compiled constants, the only endpoints of the shipped program.
inline UsageEndpoints release_endpoints() { return UsageEndpoints{}; }

}  // namespace quenk::ai_tools
