// Usage fetching, the Codex token refresh and their error texts against a
// scripted HTTPS fake with a CA made at test time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <thread>

#include "ai_tools/claude_credentials.hpp"
#include "ai_tools/codex_auth.hpp"
#include "ai_tools/usage_fetch.hpp"
#include "ai_usage_support.hpp"
#include "base/log.hpp"

using nlohmann::json;
using namespace quenk::testing;
namespace ai = quenk::ai_tools;

namespace {

// These keys do two jobs: they name a route in the fake's script, and they are the exact lines
// that fake.lines() is compared with, so method, space and path must match on both sides.
const std::string kUsagePath = "GET /backend-api/wham/usage";
const std::string kTokenPath = "POST /oauth/token";
const std::string kClaudePath = "GET /api/oauth/usage";

const quenk::base::Error kOptIn{quenk::base::ErrorCode::opt_in_required, std::string(kOptInText)};

// The body is either a string, whose characters are the reply text, or a JSON object. Steps that
// reset, stall, delay or add headers are written out by hand, since this covers just status and
// body.
json step(int status, json body) { return {{"status", status}, {"body", std::move(body)}}; }

// "<code>: <text>" of a failure.
std::string error_text(const quenk::base::Error& e) {
  return std::string(quenk::base::code_name(e.code)) + ": " + e.message;
}

// Folds success and failure into one text so that a row needs a single expected string. The
// ordered type keeps its key order in dump(), so the order of keys in an answer is part of what is
// compared.
std::string result_text(const quenk::base::Result<nlohmann::ordered_json>& r) {
  return r.has_value() ? r.value->dump() : "ERR " + error_text(r.error);
}

// expires_in_ms counts from the fixture's fixed time: 1797422400000 ms is 2026-12-16T12:00:00Z,
// the same instant the expected fetched_at texts carry. A negative value gives a token that has
// already expired. Changing the one time without the other shifts all the expiry cases.
void claude_signed_in(const UsageHome& h, long long expires_in_ms = 3600000) {
  const long long now_ms = 1797422400000LL;
  h.write_claude_credentials({{"claudeAiOauth",
                               {{"accessToken", "claude-token"},
                                {"expiresAt", now_ms + expires_in_ms},
                                {"subscriptionType", "max"}}}});
}

// One row: a script for the fake, what the command answers, what the fake saw.
struct Row {
  std::string name;
  // Maps a route to a list of steps; repeated requests to one route take them in order, so a 401
  // followed by a 200 plays a retry.
  json routes;
  std::string expect;  // exact answer, or a prefix when `prefix`
  bool prefix = false;
  // The full request log in order, so a request too many fails a row just as a missing one does.
  std::vector<std::string> requests;
};

}  // namespace

TEST(ClaudeUsage, AnswersAndRequestLogPerScenario) {
  const json unsorted = {{"zeta", 1}, {"five_hour", {{"utilization", 12.5}, {"b", {{"y", 1}, {"x", 2}}}}}};
  // The first row sends zeta before five_hour and y before x, and expects both levels inside raw
  // sorted, while raw itself stays ahead of fetched_at. The failure rows pin how a status maps to
  // a code: 401 is auth-expired, 429 is rate-limited, 500 and an unfollowed 302 are upstream. For
  // "nope" the parser accepts the n, which could begin null, and stops at the o, hence column 2.
  const std::vector<Row> rows = {
      {"200 with nested unsorted keys",
       {{kClaudePath, {step(200, R"({"zeta":1,"five_hour":{"utilization":12.5,"b":{"y":1,"x":2}}})")}}},
       R"({"raw":{"five_hour":{"b":{"x":2,"y":1},"utilization":12.5},"zeta":1},"fetched_at":"2026-12-16T12:00:00Z"})",
       false,
       {kClaudePath}},
      {"500 with a body",
       {{kClaudePath, {step(500, "boom")}}},
       "ERR upstream: upstream 500 Internal Server Error: boom",
       false,
       {kClaudePath}},
      {"429",
       {{kClaudePath, {step(429, R"({"error":"rate_limited"})")}}},
       R"(ERR rate-limited: upstream 429 Too Many Requests: {"error":"rate_limited"})",
       false,
       {kClaudePath}},
      {"401",
       {{kClaudePath, {step(401, "expired")}}},
       "ERR auth-expired: upstream 401 Unauthorized: expired",
       false,
       {kClaudePath}},
      {"2xx that is not JSON",
       {{kClaudePath, {step(200, "nope")}}},
       "ERR invalid-data: parse json: syntax error at line 1, column 2 (byte 2)",
       true,
       {kClaudePath}},
      {"a redirect is not followed",
       {{kClaudePath, {{{"status", 302}, {"body", "moved"}, {"headers", {{"Location", "/elsewhere"}}}}}},
        {"GET /elsewhere", {step(200, "{}")}}},
       "ERR upstream: upstream 302 Found: moved",
       false,
       {kClaudePath}},
      {"connection reset before an answer",
       {{kClaudePath, {{{"reset", true}}}}},
       "ERR network: request failed: ",
       true,
       {kClaudePath}},
  };
  // Everything logged while fetching, to show the token never reaches a log.
  std::string logged;
  // The sink is process-wide, so the one in place before is kept and put back after the loop.
  auto previous =
      quenk::log::set_sink([&logged](quenk::log::Level, std::string_view target, std::string_view message) {
        logged.append(target).append(" ").append(message).append("\n");
      });
  // Reads in binary mode so that the comparison covers the exact bytes, not just the parsed
  // content.
  const auto bytes_of = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    claude_signed_in(h);
    // Taken before the fetch so that any rewrite, even one that keeps the same JSON, shows up as a
    // difference.
    const std::string credentials_before = bytes_of(h.claude_credentials());
    FakeHttps fake;
    ASSERT_GT(fake.port(), 0);
    fake.script(row.routes);
    auto got = result_text(ai::claude_get_usage(h.context(&fake)));
    EXPECT_EQ(bytes_of(h.claude_credentials()), credentials_before) << "Claude's login is only ever read";
    if (row.prefix)
      EXPECT_EQ(got.substr(0, row.expect.size()), row.expect) << got;
    else
      EXPECT_EQ(got, row.expect);
    // The redirect row scripts /elsewhere with a 200, so a client that followed it would get a
    // good answer and leave a second line here.
    EXPECT_EQ(fake.lines(), row.requests);
  }
  // The lambda writes into the local string by reference, so it has to be taken out before that
  // string goes away.
  quenk::log::set_sink(std::move(previous));
  EXPECT_EQ(logged.find("claude-token"), std::string::npos) << logged;
  (void)unsorted;
}

TEST(ClaudeUsage, SendsTheTokenAndHeadersOverHttpsOnly) {
  UsageHome h;
  claude_signed_in(h);
  FakeHttps fake;
  fake.script({{kClaudePath, {step(200, "{}")}}});
  ASSERT_TRUE(ai::claude_get_usage(h.context(&fake)).has_value());
  auto log = fake.log();
  // Stops here if the count is off, because log[0] is indexed below.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(FakeHttps::header(log[0], "Authorization"), "Bearer claude-token");
  EXPECT_EQ(FakeHttps::header(log[0], "anthropic-beta"), "oauth-2025-04-20");
  EXPECT_EQ(FakeHttps::header(log[0], "User-Agent"), "quenkdesk-community/0.2");
  // Our three headers go in this order.
  std::vector<std::string> order;
  // Each entry is a name and value pair in an array, which keeps the order on the wire. Other
  // headers, which the HTTP client adds itself, are skipped, so they may sit anywhere between
  // ours.
  for (const auto& hd : log[0]["headers"]) {
    std::string k = hd[0];
    if (k == "Authorization" || k == "anthropic-beta" || k == "User-Agent") order.push_back(k);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Authorization", "anthropic-beta", "User-Agent"}));

  // A plain-http endpoint is refused before anything is sent.
  auto ctx = h.context(&fake);
  // Same host, port and path as the working endpoint; the scheme is the part that should cause the
  // refusal.
  ctx.endpoints.claude_usage_url = "http://127.0.0.1:" + std::to_string(fake.port()) + "/api/oauth/usage";
  auto r = ai::claude_get_usage(ctx);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error.code, quenk::base::ErrorCode::network);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(r.error.message.rfind("request failed: ", 0), 0u) << r.error;
  // Still the one request from the first call, so the refused endpoint added nothing.
  EXPECT_EQ(fake.log().size(), 1u);
}

TEST(ClaudeUsage, ABodyThatStallsFailsWithTheClientsTimeoutText) {
  UsageHome h;
  claude_signed_in(h);
  FakeHttps fake;
  // The body would be valid JSON if it came whole. The fake sends 5 bytes of it, {"fiv, then
  // pauses for 6000 ms, well past the 2500 ms client limit below, so the client gives up first.
  fake.script({{kClaudePath,
                {{{"status", 200},
                  {"body", R"({"five_hour":{"utilization":1}})"},
                  {"stall_after", 5},
                  {"stall_ms", 6000}}}}});
  auto r = ai::claude_get_usage(h.context(&fake, std::chrono::milliseconds(2500)));
  ASSERT_FALSE(r.has_value());
  // Unprefixed: the status had come, the body broke off.
  EXPECT_EQ(r.error.code, quenk::base::ErrorCode::timeout);
  EXPECT_EQ(r.error.message.find("request failed"), std::string::npos) << r.error;
  EXPECT_NE(r.error.message.find("timed out"), std::string::npos) << r.error;
}

TEST(ClaudeUsage, NoRequestWithoutOptInOrWithAnExpiringToken) {
  {
    SCOPED_TRACE("opt-in off: the credentials file is not even opened");
    UsageHome h;
    h.opt_in = false;
    FakeHttps fake;
    fs::create_directories(h.home / ".claude");
    // A FIFO stands in for the credentials file: opening it for reading blocks until a writer
    // comes, and there is none. An early read therefore shows up as a hang instead of passing
    // unnoticed.
    ASSERT_EQ(mkfifo(h.claude_credentials().c_str(), 0600), 0);
    auto ctx = h.context(&fake);
    // Runs on another thread so that a blocked open can be noticed after 10 seconds and does not
    // hang the whole test run.
    auto fut = std::async(std::launch::async, [&] { return ai::claude_get_usage(ctx); });
    if (fut.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Opening the write end frees the reader and closing it gives end of file. Without this, the
      // destructor of the future from std::async would wait for the blocked task and FAIL() could
      // not leave the test.
      int fd = open(h.claude_credentials().c_str(), O_WRONLY);  // lets a blocked reader go
      close(fd);
      FAIL() << "the credentials file was opened";
    }
    auto r = fut.get();
    EXPECT_EQ(r.error, kOptIn);
    // Pins the length as a number, independent of the constant that the comparison above is built
    // from.
    EXPECT_EQ(r.error.message.size(), 125u);
    EXPECT_TRUE(fake.log().empty());
  }
  // Times left in milliseconds. At exactly 60000 the token is still refused, so the one-minute
  // margin includes its limit; -5000 is a token that ran out five seconds ago.
  for (long long expires_in : {30000LL, 60000LL, -5000LL}) {
    SCOPED_TRACE(expires_in);
    UsageHome h;
    claude_signed_in(h, expires_in);
    FakeHttps fake;
    auto r = ai::claude_get_usage(h.context(&fake));
    // Signed in, but the token has to be renewed by the CLI first.
    EXPECT_EQ(r.error,
              (quenk::base::Error{quenk::base::ErrorCode::auth_expired,
                                  "Claude Code credentials not found at ~/.claude/.credentials.json"}));
    EXPECT_TRUE(fake.log().empty());
  }
}

TEST(CodexUsage, RefreshAndRetryScenarios) {
  const json usage = {{"plan_type", "plus"},
                      {"email", "a@b.c"},
                      {"rate_limit", {{"secondary_window", 2}, {"primary_window", 1}}}};
  const std::string usage_sorted =
      R"({"raw":{"email":"a@b.c","plan_type":"plus","rate_limit":{"primary_window":1,"secondary_window":2}},"fetched_at":"2026-12-16T12:00:00Z"})";
  const json refreshed = {
      {"access_token", "access-new"}, {"refresh_token", "refresh-new"}, {"id_token", "id-new"}};
  // The prefix flag has no default here, so each row states it. The rewritten flag says whether
  // auth.json must hold the new tokens afterwards; when false, the file must be byte for byte the
  // same.
  struct CodexRow {
    std::string name;
    json routes;
    std::string expect;
    bool prefix;
    std::vector<std::string> requests;
    bool rewritten;
  };
  // A refresh that fails after a 401 reports the first 401, not the refresh's own 400. Where the
  // refresh succeeds but the retry fails, the file is still expected to be rewritten: the new
  // tokens are saved before the retry, so its failure can't lose them.
  const std::vector<CodexRow> rows = {
      {"200 at once", {{kUsagePath, {step(200, usage)}}}, usage_sorted, false, {kUsagePath}, false},
      {"401, refresh 200, retry 200",
       {{kUsagePath, {step(401, "expired"), step(200, usage)}}, {kTokenPath, {step(200, refreshed)}}},
       usage_sorted,
       false,
       {kUsagePath, kTokenPath, kUsagePath},
       true},
      {"401, refresh 400",
       {{kUsagePath, {step(401, "expired")}}, {kTokenPath, {step(400, "bad grant")}}},
       "ERR auth-expired: upstream 401 Unauthorized: expired",
       false,
       {kUsagePath, kTokenPath},
       false},
      {"401, refresh 200, retry reset",
       {{kUsagePath, {step(401, "expired"), {{"reset", true}}}}, {kTokenPath, {step(200, refreshed)}}},
       "ERR network: request failed (post-refresh): ",
       true,
       {kUsagePath, kTokenPath, kUsagePath},
       true},
      {"401, refresh 200, retry 401 again",
       {{kUsagePath, {step(401, "expired"), step(401, "still")}}, {kTokenPath, {step(200, refreshed)}}},
       "ERR auth-expired: upstream 401 Unauthorized: still",
       false,
       {kUsagePath, kTokenPath, kUsagePath},
       true},
      {"403 is not refreshed",
       {{kUsagePath, {step(403, "no")}}},
       "ERR auth-expired: upstream 403 Forbidden: no",
       false,
       {kUsagePath},
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    h.codex_signed_in("access-old");
    // Kept as text, not parsed, for the unchanged-file check further down.
    const std::string before = read_file(h.codex_auth());
    FakeHttps fake;
    fake.script(row.routes);
    auto got = result_text(ai::fetch_codex_usage(h.context(&fake)));
    if (row.prefix)
      EXPECT_EQ(got.substr(0, row.expect.size()), row.expect) << got;
    else
      EXPECT_EQ(got, row.expect);
    auto log = fake.log();
    EXPECT_EQ(fake.lines(), row.requests);
    ASSERT_FALSE(log.empty());
    // The saved tokens are recent in these rows, so the first request goes out with the old access
    // token and no refresh comes ahead of it.
    EXPECT_EQ(FakeHttps::header(log[0], "Authorization"), "Bearer access-old");
    // Three requests mean usage, refresh, usage; the last must carry the token the refresh
    // returned, not the one that drew the 401.
    if (row.requests.size() == 3) {
      EXPECT_EQ(FakeHttps::header(log[2], "Authorization"), "Bearer access-new");
    }
    const std::string after = read_file(h.codex_auth());
    if (!row.rewritten) {
      EXPECT_EQ(after, before);
      continue;
    }
    // The file holds login tokens, so a rewrite must leave it readable and writable by its owner
    // alone.
    EXPECT_EQ(file_mode(h.codex_auth()), 0600u);
    ASSERT_FALSE(after.empty());
    // The rewritten file ends at the closing brace, with no newline after it.
    EXPECT_EQ(after.back(), '}');
    auto doc = json::parse(after);
    EXPECT_EQ(doc["tokens"]["access_token"], "access-new");
    EXPECT_EQ(doc["tokens"]["refresh_token"], "refresh-new");
    EXPECT_EQ(doc["tokens"]["id_token"], "id-new");
    // The refresh reply has no account_id, so this value must be carried over from the old file:
    // the new tokens are merged in, not swapped for the whole object.
    EXPECT_EQ(doc["tokens"]["account_id"], "acct-1");
    EXPECT_EQ(doc["tokens"]["last_refresh"], "2026-12-16T12:00:00Z");
    EXPECT_TRUE(doc["OPENAI_API_KEY"].is_null());
    EXPECT_EQ(after, doc.dump(2));  // sorted keys at every level, two-space indent
    // No temporary file may stay behind, as it could hold a second copy of the tokens.
    EXPECT_FALSE(fs::exists(h.home / ".codex/auth.json.tmp"));
  }
}

TEST(CodexUsage, OldTokensAreRefreshedBeforeTheFirstRequest) {
  UsageHome h;
  // The second argument makes the saved tokens old enough to be refreshed ahead of time, without
  // waiting for a 401.
  h.codex_signed_in("access-old", 10);
  FakeHttps fake;
  fake.script({{kUsagePath, {step(200, "{}")}}, {kTokenPath, {step(200, {{"access_token", "access-new"}})}}});
  auto r = ai::fetch_codex_usage(h.context(&fake));
  ASSERT_TRUE(r.has_value()) << r.error;
  // The refresh comes first and the usage route is asked once, so the old token is not tried at
  // all.
  EXPECT_EQ(fake.lines(), (std::vector<std::string>{kTokenPath, kUsagePath}));
  EXPECT_EQ(FakeHttps::header(fake.log()[1], "Authorization"), "Bearer access-new");

  // A failed refresh of old tokens never stops the fetch.
  UsageHome h2;
  h2.codex_signed_in("access-old", 10);
  FakeHttps fake2;
  fake2.script({{kUsagePath, {step(200, "{}")}}, {kTokenPath, {step(500, "down")}}});
  auto r2 = ai::fetch_codex_usage(h2.context(&fake2));
  ASSERT_TRUE(r2.has_value()) << r2.error;
  // Index 0 is the failed refresh; the usage request after it falls back to the old token, which
  // the service may still accept.
  EXPECT_EQ(FakeHttps::header(fake2.log()[1], "Authorization"), "Bearer access-old");
}

TEST(CodexUsage, AccountFromTheAnswerAndTheConfiguration) {
  UsageHome h;
  h.codex_signed_in("access-old");
  // The model comes from this file, not from the usage answer. It sets no effort, so that field is
  // expected as null.
  write_file(h.home / ".codex/config.toml", "model = \"gpt-x\"\n");
  FakeHttps fake;
  // account_id is a number here and email is absent; both are expected as null, so a value of the
  // wrong type is treated like a missing one and does not fail the call.
  fake.script(
      {{kUsagePath, {step(200, {{"plan_type", "pro"}, {"account_id", 7}, {"rate_limit", json::object()}})}}});
  auto r = ai::codex_get_account(h.context(&fake));
  EXPECT_EQ(result_text(r),
            R"({"email":null,"plan_type":"pro","account_id":null,"model":"gpt-x","effort":null})");

  // A new context is made after the switch, and the same fake is used so its count shows whether
  // the refused call sent anything.
  h.opt_in = false;
  auto off = ai::codex_get_account(h.context(&fake));
  EXPECT_EQ(off.error, kOptIn);
  EXPECT_EQ(fake.log().size(), 1u);
}

TEST(CodexRefresh, AnswersAndFileEffects) {
  struct RefreshRow {
    std::string name;
    json token_step;
    std::string expect;  // "" = success; else the error (prefix when `prefix`)
    bool prefix = false;
  };
  // Parse errors give a position and no part of the reply. The cut-off reply is 37 bytes long, so
  // its end is reported as byte 38, and the exact match proves that no piece of the token is in
  // the message. A stalled body counts as a parse failure here, unlike the timeout that the Claude
  // fetch reports. An id_token that is an object is stored as it came.
  const std::vector<RefreshRow> rows = {
      {"all three tokens",
       step(200, {{"access_token", "A"}, {"refresh_token", "R"}, {"id_token", {{"x", 1}}}}), ""},
      {"only the access token", step(200, {{"access_token", "A"}}), ""},
      {"401 with a body", step(401, R"({"error":"invalid_grant"})"),
       R"(auth-expired: refresh 401 Unauthorized: {"error":"invalid_grant"})"},
      {"2xx not JSON", step(200, "x"),
       "invalid-data: refresh parse: syntax error at line 1, column 1 (byte 1)"},
      {"2xx cut off mid-token", step(200, R"({"access_token":"eyJhbGciOiJSUzI1NiIs)"),
       "invalid-data: refresh parse: unexpected end of input at line 1, column 38 (byte 38)"},
      {"2xx without an access token", step(200, json::object()),
       "invalid-data: refresh response missing access_token"},
      {"access token not a text", step(200, {{"access_token", 5}}),
       "invalid-data: refresh response missing access_token"},
      {"reset", {{"reset", true}}, "network: refresh request failed: ", true},
      {"body stalls after the status",
       {{"status", 200}, {"body", R"({"access_token":"A"})"}, {"stall_after", 4}, {"stall_ms", 6000}},
       "invalid-data: refresh parse: ",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    h.codex_signed_in("access-old");
    const std::string before = read_file(h.codex_auth());
    FakeHttps fake;
    fake.script({{kTokenPath, {row.token_step}}});
    // The 2500 ms limit is below the 6000 ms stall, so the last row ends by the client's timeout.
    auto r = ai::codex_refresh_token(h.context(&fake, std::chrono::milliseconds(2500)));
    auto log = fake.log();
    // One request in every row, the failing ones included: a refresh is not repeated after an
    // error.
    ASSERT_EQ(log.size(), 1u);
    // Compared as text, so the key order and the absence of spaces count. The refresh token is the
    // one from the saved file.
    EXPECT_EQ(
        log[0]["body"],
        R"({"client_id":"app_EMoamEEZ73f0CkXaXp7hrann","grant_type":"refresh_token","refresh_token":"refresh-old"})");
    EXPECT_EQ(FakeHttps::header(log[0], "Content-Type"), "application/json");
    EXPECT_EQ(FakeHttps::header(log[0], "User-Agent"), "quenkdesk-community/0.2");
    const std::string after = read_file(h.codex_auth());
    if (row.expect.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error;
      auto doc = json::parse(after);
      auto old = json::parse(before);
      auto reply = row.token_step["body"];
      // A token the reply leaves out keeps its old value. With just access_token in the reply,
      // id_token and refresh_token must still be the ones from before, or the next refresh would
      // have nothing to send.
      for (const char* k : {"access_token", "id_token", "refresh_token"})
        EXPECT_EQ(doc["tokens"][k], reply.contains(k) ? reply[k] : old["tokens"][k]) << k;
      EXPECT_EQ(doc["tokens"]["last_refresh"], "2026-12-16T12:00:00Z");
      // A key that the refresh has no use for must survive the rewrite.
      EXPECT_EQ(doc["zeta"], old["zeta"]);
      EXPECT_EQ(after, doc.dump(2));
      EXPECT_EQ(file_mode(h.codex_auth()), 0600u);
    } else {
      ASSERT_FALSE(r.has_value());
      const std::string got = error_text(r.error);
      if (row.prefix)
        EXPECT_EQ(got.substr(0, row.expect.size()), row.expect) << got;
      else
        EXPECT_EQ(got, row.expect);
      // A failed refresh leaves the login as it was, down to the byte.
      EXPECT_EQ(after, before);
    }
  }
}

TEST(CodexRefresh, FileErrorsComeBeforeAnyRequest) {
  struct FileRow {
    std::string name;
    std::optional<std::string> content;  // nullopt: no file
    std::string expect;
    bool prefix = false;
  };
  // The cut-off file has 16 bytes in its first two lines and 35 in the third, so its end is at
  // column 36, byte 52; the text gives that position and nothing of the token. A refresh token
  // that is a number counts as missing. The escaped bytes are a UTF-8 dash.
  const std::vector<FileRow> rows = {
      {"no file", std::nullopt, "auth-missing: Codex not signed in"},
      {"not JSON", "{oops", "invalid-data: parse auth.json: syntax error at line 1", true},
      {"cut off mid-token", "{\n  \"tokens\": {\n    \"refresh_token\": \"rt-SECRETPART",
       "invalid-data: parse auth.json: unexpected end of input at line 3, column 36 (byte 52)"},
      {"no refresh token", R"({"tokens":{"access_token":"a"}})",
       "auth-missing: refresh_token missing \xE2\x80\x94 full re-login required"},
      {"refresh token a number", R"({"tokens":{"refresh_token":1}})",
       "auth-missing: refresh_token missing \xE2\x80\x94 full re-login required"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageHome h;
    if (row.content) write_file(h.codex_auth(), *row.content);
    FakeHttps fake;
    auto r = ai::codex_refresh_token(h.context(&fake));
    ASSERT_FALSE(r.has_value());
    const std::string got = error_text(r.error);
    if (row.prefix)
      EXPECT_EQ(got.substr(0, row.expect.size()), row.expect) << got;
    else
      EXPECT_EQ(got, row.expect);
    EXPECT_TRUE(fake.log().empty());
  }
  // The login here is complete, so the opt-in is the sole reason for the refusal.
  UsageHome off;
  off.opt_in = false;
  off.codex_signed_in("a");
  FakeHttps fake;
  EXPECT_EQ(ai::codex_refresh_token(off.context(&fake)).error, kOptIn);
  off.opt_in = true;
  auto ctx = off.context(&fake);
  // Drops the home from this context alone; the fixture's directory and its login stay on disk.
  ctx.env.home.reset();
  const quenk::base::Error no_home{quenk::base::ErrorCode::unavailable, "no home dir"};
  EXPECT_EQ(ai::codex_refresh_token(ctx).error, no_home);
  EXPECT_EQ(ai::fetch_codex_usage(ctx).error, no_home);
  // One fake serves the three calls above, so this covers them all.
  EXPECT_TRUE(fake.log().empty());
}

TEST(CodexRefresh, ConcurrentRefreshesSpendTheRefreshTokenOnce) {
  UsageHome h;
  h.codex_signed_in("access-old");
  FakeHttps fake;
  // The 800 ms delay keeps the first refresh in flight while the other callers arrive. The usage
  // route answers 401 once and then 200, so the fetch has to go through the refresh path as well.
  fake.script({{kTokenPath,
                {{{"status", 200},
                  {"body", json{{"access_token", "A2"}, {"refresh_token", "R2"}}.dump()},
                  {"delay_ms", 800}}}},
               {kUsagePath, {step(401, "expired"), step(200, "{}")}}});
  auto ctx = h.context(&fake);
  // An explicit refresh and a usage fetch whose first answer is a 401, together.
  auto a = std::async(std::launch::async, [&] { return ai::codex_refresh_token(ctx); });
  // A second explicit refresh must also succeed, by taking over the result of the first and not by
  // posting again.
  auto b = std::async(std::launch::async, [&] { return ai::codex_refresh_token(ctx); });
  auto c = std::async(std::launch::async, [&] { return ai::fetch_codex_usage(ctx); });
  EXPECT_TRUE(a.get().has_value());
  EXPECT_TRUE(b.get().has_value());
  auto usage = c.get();
  EXPECT_TRUE(usage.has_value()) << usage.error;
  int posts = 0;
  // The comparison adds 1 for a token request and 0 for a usage request.
  for (const auto& line : fake.lines()) posts += line == kTokenPath;
  // A second post would send a refresh token that the first had already replaced.
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(json::parse(read_file(h.codex_auth()))["tokens"]["refresh_token"], "R2");
}

namespace {

// The Codex CLI as it refreshes: an exclusive flock on ~/.codex/auth.lock.
struct CliRefreshLock {
  // The fixture home may have no lock file yet, hence O_CREAT. flock belongs to the open file
  // description, so this separate open excludes other descriptors even within the same process;
  // that is what lets one test play both programs.
  explicit CliRefreshLock(const fs::path& file)
      : fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
  }
  // Closing the sole descriptor of this open releases the lock, so the scope of the object is the
  // time the lock is held.
  ~CliRefreshLock() { ::close(fd); }
  int fd;
};

// Has fewer keys than the signed-in fixture and a last_refresh that is no date. A refresh that
// merged or stamped anything into it would break the whole-document comparisons below.
json cli_refreshed_auth() {
  return {
      {"tokens", {{"access_token", "cli-access"}, {"refresh_token", "cli-refresh"}, {"last_refresh", "x"}}}};
}

}  // namespace

// A refresh waits while the Codex CLI holds its refresh lock, then finds the
// CLI's new tokens and spends no refresh token of its own.
TEST(CodexRefresh, WaitsForTheCliRefreshLock) {
  UsageHome h;
  h.codex_signed_in("access-old");
  FakeHttps fake;
  // Scripted with a good answer so that an unwanted refresh would succeed and be seen in the log
  // and in the returned token.
  fake.script({{kTokenPath, {step(200, {{"access_token", "A2"}, {"refresh_token", "R2"}})}}});
  auto ctx = h.context(&fake);
  // Taken before the CLI's write. The refresh compares it with what the file holds once it has the
  // lock, and so learns that someone else has renewed the tokens.
  auto seen = ai::read_codex_token(ctx).value->seen;
  // Declared outside the block so that it is not waited for while the lock is still held, which
  // would deadlock.
  std::future<quenk::base::Result<std::string>> refreshed;
  {
    CliRefreshLock lock(h.home / ".codex/auth.lock");
    refreshed = std::async(std::launch::async, [&] { return ai::refresh_codex_auth(ctx, seen); });
    // Gives the refresh time to reach the lock. The new tokens are then written before the closing
    // brace lets go of it, so the waiter can't find the old ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h.write_codex_auth(cli_refreshed_auth());
  }
  auto r = refreshed.get();
  ASSERT_TRUE(r.has_value()) << r.error;
  EXPECT_EQ(*r.value, "cli-access");
  EXPECT_TRUE(fake.log().empty());
  EXPECT_EQ(json::parse(read_file(h.codex_auth())), cli_refreshed_auth());
}

// A writer that takes no lock signs in again while our request runs: its
// tokens stay in the file; ours serve only this call.
TEST(CodexRefresh, ATokenChangeDuringTheRequestIsNotOverwritten) {
  UsageHome h;
  h.codex_signed_in("access-old");
  FakeHttps fake;
  // The 1500 ms delay leaves a gap between the request being logged and its answer, in which the
  // file is changed.
  fake.script({{kTokenPath,
                {{{"status", 200},
                  {"body", json{{"access_token", "A2"}, {"refresh_token", "R2"}}.dump()},
                  {"delay_ms", 1500}}}}});
  auto ctx = h.context(&fake);
  auto refreshed = std::async(std::launch::async, [&] { return ai::codex_refresh_token(ctx); });
  // Waits up to 1000 times 5 ms, about five seconds, for the request to be logged. By then the old
  // refresh token has been read and sent, so the write below lands in the middle of the refresh.
  for (int i = 0; i < 1000 && fake.log().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(fake.log().size(), 1u);
  h.write_codex_auth(cli_refreshed_auth());
  auto r = refreshed.get();
  // The call still succeeds although its tokens are not saved.
  ASSERT_TRUE(r.has_value()) << r.error;
  // Equality of the whole document shows that neither A2 nor R2 nor a new last_refresh was mixed
  // into the other writer's login.
  EXPECT_EQ(json::parse(read_file(h.codex_auth())), cli_refreshed_auth());
}
