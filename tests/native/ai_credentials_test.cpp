// The readers of the Claude and Codex files: token validity, account facts,
// the Codex configuration lines and when the Codex tokens are due a refresh.
#include <gtest/gtest.h>

#include "ai_tools/claude_credentials.hpp"
#include "ai_tools/codex_auth.hpp"
#include "ai_tools/codex_config.hpp"
#include "ai_usage_support.hpp"

using nlohmann::json;
using namespace quenk::testing;
namespace ai = quenk::ai_tools;

namespace {
const std::string kText = "Claude Code credentials not found at ~/.claude/.credentials.json";
// What a failed read gives, as "<code>: <text>".
const std::string kNotFound = "auth-missing: " + kText;
const std::string kExpiring = "auth-expired: " + kText;

std::string error_text(const quenk::base::Error& e) {
  return std::string(quenk::base::code_name(e.code)) + ": " + e.message;
}
}  // namespace

TEST(ClaudeOauth, TokenValidityTable) {
  const long long now_ms = 1797422400000LL;
  struct Row {
    std::string name;
    std::optional<std::string> file;  // nullopt: no file
    std::string expect;               // the token, or "<code>: <text>"
  };
  auto with_expiry = [](const std::string& expires) {
    return R"({"claudeAiOauth":{"accessToken":"tok","expiresAt":)" + expires + "}}";
  };
  const std::vector<Row> rows = {
      {"expires in 30 s", with_expiry(std::to_string(now_ms + 30000)), kExpiring},
      {"expires in exactly 60 s", with_expiry(std::to_string(now_ms + 60000)), kExpiring},
      {"expires in 2 min", with_expiry(std::to_string(now_ms + 120000)), "tok"},
      {"no expiry", R"({"claudeAiOauth":{"accessToken":"tok"}})", "tok"},
      {"fractional expiry", with_expiry("1.5"), "tok"},
      {"negative expiry", with_expiry("-1"), "tok"},
      {"expiry as text", with_expiry("\"0\""), "tok"},
      {"token a number", R"({"claudeAiOauth":{"accessToken":42}})", kNotFound},
      {"no oauth member", R"({"other":{}})", kNotFound},
      {"not JSON", "{", kNotFound},
      {"no file", std::nullopt, kNotFound},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    if (row.file) write_file(h.claude_credentials(), *row.file);
    auto r = ai::read_claude_oauth(h.context());
    EXPECT_EQ(r.has_value() ? *r.value : error_text(r.error), row.expect);
  }
}

TEST(ClaudeAccount, FieldsAndFailures) {
  struct Row {
    std::string name;
    std::optional<std::string> file;
    std::string expect;
  };
  const std::vector<Row> rows = {
      {"full",
       R"({"claudeAiOauth":{"subscriptionType":"max","rateLimitTier":"default_claude_max_20x","scopes":["a",3,"b"],"expiresAt":1}})",
       R"({"subscription_type":"max","rate_limit_tier":"default_claude_max_20x","scopes":["a","b"],"from_file":true})"},
      {"no oauth member", R"({})",
       R"({"subscription_type":null,"rate_limit_tier":null,"scopes":[],"from_file":true})"},
      {"scopes not a list", R"({"claudeAiOauth":{"subscriptionType":5,"scopes":"a"}})",
       R"({"subscription_type":null,"rate_limit_tier":null,"scopes":[],"from_file":true})"},
      {"not JSON", "nope", "auth-missing: Claude Code not signed in"},
      {"no file", std::nullopt, "auth-missing: Claude Code not signed in"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    if (row.file) write_file(h.claude_credentials(), *row.file);
    auto r = ai::claude_get_account(h.context());
    EXPECT_EQ(r.has_value() ? r.value->dump() : error_text(r.error), row.expect);
  }
  UsageHome off;
  off.opt_in = false;
  write_file(off.claude_credentials(), R"({"claudeAiOauth":{}})");
  EXPECT_EQ(error_text(ai::claude_get_account(off.context()).error), "opt-in-required: " + kOptInText);
  UsageHome none;
  auto ctx = none.context();
  ctx.env.home.reset();
  EXPECT_EQ(error_text(ai::claude_get_account(ctx).error), "auth-missing: Claude Code not signed in");
}

TEST(CodexToken, ReadTable) {
  struct Row {
    std::string name;
    std::optional<std::string> file;
    std::string expect;
    bool prefix = false;
  };
  const std::vector<Row> rows = {
      {"token", R"({"tokens":{"access_token":"a1"}})", "a1"},
      {"no file", std::nullopt, "auth-missing: Codex not signed in \xE2\x80\x94 ~/.codex/auth.json missing"},
      {"not JSON", "x", "invalid-data: parse auth.json: syntax error at line 1, column 1 (byte 1)"},
      {"cut off mid-token", R"({"tokens":{"access_token":"eyJhbGciOiJSUzI1NiIs)",
       "invalid-data: parse auth.json: unexpected end of input at line 1, column 48 (byte 48)"},
      {"token a number", R"({"tokens":{"access_token":1}})",
       "auth-missing: access_token missing from auth.json"},
      {"no tokens", R"({"OPENAI_API_KEY":"k"})", "auth-missing: access_token missing from auth.json"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    if (row.file) write_file(h.codex_auth(), *row.file);
    auto r = ai::read_codex_token(h.context());
    const std::string got = r.has_value() ? r.value->access_token : error_text(r.error);
    if (row.prefix)
      EXPECT_EQ(got.substr(0, row.expect.size()), row.expect) << got;
    else
      EXPECT_EQ(got, row.expect);
  }
}

TEST(CodexConfig, LineRules) {
  struct Row {
    std::string name, text;
    std::optional<std::string> model, effort;
  };
  const std::vector<Row> rows = {
      {"model before a table header wins over one after it",
       "model = \"gpt-x\"\n[profiles.fast]\nmodel = \"gpt-y\"\n", "gpt-x", std::nullopt},
      {"effort with a comment", "model_reasoning_effort = \"high\" # best\n", std::nullopt, "high"},
      {"a # inside the quotes cuts the value", "model = \"gpt#5\"\n", std::nullopt, std::nullopt},
      {"model_provider is not the model", "model_provider = \"openai\"\n", std::nullopt, std::nullopt},
      {"single quotes give nothing", "model = 'gpt-x'\n", std::nullopt, std::nullopt},
      {"no spaces, indented, CRLF", "  model=\"a\"\r\n\tmodel_reasoning_effort=\"low\"\r\n", "a", "low"},
      {"a later line replaces an earlier one", "model = \"a\"\nmodel = \"b\"\n", "b", std::nullopt},
      {"a line without a value keeps the earlier one", "model = \"a\"\nmodel = b\n", "a", std::nullopt},
      {"escapes are not read", "model = \"a\\\"b\"\n", "a\\\"b", std::nullopt},
      {"empty quotes", "model = \"\"\n", "", std::nullopt},
      {"no line feed at the end", "model = \"z\"", "z", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    write_file(h.home / ".codex/config.toml", row.text);
    auto r = ai::codex_read_config(h.home.path());
    ASSERT_TRUE(r.has_value()) << r.error;
    EXPECT_EQ(r.value->model, row.model);
    EXPECT_EQ(r.value->effort, row.effort);
  }
  UsageHome none;
  auto missing = ai::codex_read_config(none.home.path());
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(ai::to_json(*missing.value).dump(), R"({"model":null,"effort":null})");
  fs::create_directories(none.home / ".codex/config.toml");  // a folder: exists, cannot be read
  auto unreadable = ai::codex_read_config(none.home.path());
  EXPECT_EQ(error_text(unreadable.error), "io: Is a directory");
  EXPECT_EQ(error_text(ai::codex_read_config(std::nullopt).error), "unavailable: no home dir");
}

TEST(CodexRefreshDue, DateTable) {
  const long long today = 1797422400LL / 86400;  // 2026-12-16
  struct Row {
    std::string last_refresh;
    bool due;
  };
  const std::vector<Row> rows = {
      {"2026-12-16T08:00:00Z", false},
      {"2026-12-08T23:59:59.999Z", false},
      {"2026-12-07T00:00:00Z", true},
      {"2023-12-31T00:00:00Z", true},
      {"202", true},
      {"", true},
      {"2027-01-01T00:00:00Z", false},
      {"2026", true},
      {"2026-12", true},
      {"2026-12-1", true},
      {"+202-12-16", true},
      {"2026-x2-16T00:00:00Z", true},
      {"2026-\xC3\xA9-16", true},
      {"2026-12-10", false},
      {"2026-12-15T00:00:00+02:00", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.last_refresh);
    EXPECT_EQ(ai::codex_refresh_due_for(row.last_refresh, today), row.due);
  }
  EXPECT_EQ(ai::day_number(1970, 1, 1), 0);
  EXPECT_EQ(ai::day_number(2026, 12, 16), today);
  EXPECT_EQ(ai::day_number(2026, 3, 0), ai::day_number(2026, 2, 28));

  struct FileRow {
    std::string name;
    std::optional<std::string> file;
    bool due;
  };
  const std::vector<FileRow> files = {
      {"no file", std::nullopt, false},
      {"not JSON", "{", false},
      {"no last_refresh", R"({"tokens":{}})", true},
      {"last_refresh a number", R"({"tokens":{"last_refresh":5}})", true},
      {"9 days ago", R"({"tokens":{"last_refresh":"2026-12-07T12:00:00Z"}})", true},
      {"8 days ago", R"({"tokens":{"last_refresh":"2026-12-08T12:00:00Z"}})", false},
  };
  for (const auto& row : files) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    if (row.file) write_file(h.codex_auth(), *row.file);
    EXPECT_EQ(ai::codex_refresh_due(h.context()), row.due);
  }
}
