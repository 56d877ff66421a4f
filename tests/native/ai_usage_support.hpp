/*
 * Gives a usage test its own home folder and the means to run usage code against it. A test writes
 * sign-in files under the temporary folder, then either hands that folder to a child process or
 * calls context() for a UsageContext with a fixed time and, if given, the fake's addresses. opt_in
 * is read when the context is built, so a test may change it between calls.
 */
#pragma once
// A temporary home folder with Claude and Codex sign-ins, and a usage
// context aimed at a scripted HTTPS fake.
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "ai_tools/usage_context.hpp"
#include "ai_tools_test_support.hpp"
#include "fake_https.hpp"
#include "startup_test_support.hpp"

namespace quenk::testing {

inline const std::string kOptInText =
    "opt-in: Live quota refresh is off. Quenkdesk does not read your CLI login token unless you turn it on "
    "in "
    "Settings > AI Usage.";

// 2026-12-16T12:00:00Z
inline constexpr std::int64_t kFixedNow = 1797422400;

struct UsageHome {
  TempDir home;
  bool opt_in = true;

  fs::path codex_auth() const { return home / ".codex/auth.json"; }
  fs::path claude_credentials() const { return home / ".claude/.credentials.json"; }

  void write_codex_auth(const nlohmann::json& doc) const { write_file(codex_auth(), doc.dump()); }
  void write_claude_credentials(const nlohmann::json& doc) const {
    write_file(claude_credentials(), doc.dump());
  }

  // A Codex sign-in refreshed `days_ago` days before fixed_now().
  void codex_signed_in(const std::string& access, int days_ago = 1) const {
    // With days_ago 1 this is 1797422400 - 86400 = 1797336000, stamped
    // 2026-12-15T12:00:00.123456Z.
    const long long t = 1797422400LL - days_ago * 86400LL;
    char stamp[32];
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // UTC rather than local time, so the Z in the stamp holds whatever the machine's time zone.
    gmtime_r(&tt, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.123456Z", &tm);
    write_codex_auth({{"OPENAI_API_KEY", nullptr},
                      {"tokens",
                       {{"id_token", "id-old"},
                        {"access_token", access},
                        {"refresh_token", "refresh-old"},
                        {"account_id", "acct-1"},
                        {"last_refresh", stamp}}},
                      {"zeta", {{"nested", {{"b", 2}, {"a", 1}}}}}});
  }

  // The opt-in follows `opt_in` as it stands now (through QUENK_USAGE_LIVE).
  quenk::ai_tools::UsageContext context(
      const FakeHttps* fake = nullptr,
      std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) const {
    quenk::ai_tools::UsageContext ctx;
    // Without a fake the endpoints keep their default addresses; only the timeout is changed.
    if (fake) {
      ctx.endpoints.claude_usage_url = fake->url("/api/oauth/usage");
      ctx.endpoints.codex_usage_url = fake->url("/backend-api/wham/usage");
      ctx.endpoints.codex_token_url = fake->url("/oauth/token");
      ctx.endpoints.ca_file = fake->ca_file();
    }
    ctx.endpoints.timeout = timeout;
    std::map<std::string, std::string> vars;
    // When off, the variable is left out altogether, not set to an empty or zero value.
    if (opt_in) vars["QUENK_USAGE_LIVE"] = "1";
    ctx.env = fixture_env(home.path(), vars, kFixedNow);
    return ctx;
  }
};

inline unsigned file_mode(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600 for a
  // regular file becomes 0600.
  return st.st_mode & 07777;
}

}  // namespace quenk::testing
