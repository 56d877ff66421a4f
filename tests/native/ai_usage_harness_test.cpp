// The usage commands through the command table and the harness program (a
// test composition root that points the endpoints at a scripted fake).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>

#include "ai_usage_support.hpp"

using nlohmann::json;
using namespace quenk::testing;

namespace {

// Runs the usage commands in a separate harness process and checks the exit code, both output
// streams and the requests that reach a local HTTPS fake. Each test writes sign-in files into a
// UsageHome, scripts the fake's replies by request line, and then calls harness_call, which passes
// the folder as HOME and the opt-in as QUENK_USAGE_LIVE. Sign-ins and script must be in place
// before the call, because the child uses them while it runs. The fake's log spans all calls of a
// test, so later checks count earlier requests too.
struct Run {
  // Stays -1 when popen fails and is also -1 when the child ended by a signal, so it differs from
  // every real exit code.
  int status = -1;
  std::string out, err;
};

// One harness call with the given home and opt-in; extra options appended.
Run harness_call(const UsageHome& h, const std::string& command, const std::string& options) {
  const std::string err_file = (h.home / "harness.err").string();
  // env -u first drops a QUENK_USAGE_LIVE inherited from the caller's shell; it is set again only
  // when the home opts in.
  std::string cmd = "env -u QUENK_USAGE_LIVE HOME='" + h.home.path().string() + "' " +
                    (h.opt_in ? "QUENK_USAGE_LIVE=1 " : "") +
                    QUENK_BINARY_DIR "/tests/native/quenk_cmd_harness --call " + command + " " + options +
                    " 2>'" + err_file + "'";
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the child to end, so the stderr file is complete when it is read below.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = read_file(err_file);
  return r;
}

std::string fake_options(const FakeHttps& fake) {
  return "--usage-server https://127.0.0.1:" + std::to_string(fake.port()) + " --usage-ca " + fake.ca_file();
}

json step(int status, json body) { return {{"status", status}, {"body", std::move(body)}}; }

}  // namespace

TEST(UsageHarness, CodexRefreshOnA401PrintsTheSortedSnapshot) {
  UsageHome h;
  h.codex_signed_in("access-old", 0);
  FakeHttps fake;
  // The steps of one path answer in turn: the first usage request gets 401, and the repeat after
  // the token request gets 200.
  fake.script({{"GET /backend-api/wham/usage",
                {step(401, "expired"), step(200, R"({"z":{"b":1,"a":2},"plan_type":"plus"})")}},
               {"POST /oauth/token", {step(200, {{"access_token", "access-new"}})}}});
  auto r = harness_call(h, "codex_get_usage", fake_options(fake));
  ASSERT_EQ(r.status, 0) << r.err;
  auto snap = json::parse(r.out);
  EXPECT_EQ(snap["raw"].dump(), R"({"plan_type":"plus","z":{"a":2,"b":1}})");
  // Looked up in the output text, because a parsed json object sorts its keys and would put
  // fetched_at first.
  EXPECT_EQ(r.out.find("\"raw\""), r.out.find('"'));  // raw comes first, then fetched_at
  EXPECT_TRUE(std::regex_match(snap["fetched_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  auto log = fake.log();
  ASSERT_EQ(fake.lines(), (std::vector<std::string>{"GET /backend-api/wham/usage", "POST /oauth/token",
                                                    "GET /backend-api/wham/usage"}));
  EXPECT_EQ(FakeHttps::header(log[0], "Authorization"), "Bearer access-old");
  EXPECT_EQ(FakeHttps::header(log[2], "Authorization"), "Bearer access-new");
  const std::string file = read_file(h.codex_auth());
  EXPECT_EQ(file_mode(h.codex_auth()), 0600u);
  EXPECT_EQ(file.back(), '}');
}

TEST(UsageHarness, ClaudeRateLimitAndTheOptInOff) {
  UsageHome h;
  h.write_claude_credentials({{"claudeAiOauth", {{"accessToken", "t"}}}});
  FakeHttps fake;
  fake.script({{"GET /api/oauth/usage", {step(429, "slow down")}}});
  auto r = harness_call(h, "claude_get_usage", fake_options(fake));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "upstream 429 Too Many Requests: slow down\n");

  h.opt_in = false;
  for (const char* command : {"claude_get_usage", "codex_get_usage", "codex_get_account",
                              "codex_refresh_token", "claude_get_account"}) {
    SCOPED_TRACE(command);
    auto off = harness_call(h, command, fake_options(fake));
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.err, kOptInText + "\n");
  }
  // The one entry is the 429 call above, so the five refused commands sent nothing.
  EXPECT_EQ(fake.log().size(), 1u);
}

TEST(UsageHarness, TheCompiledServiceAddressesReachTheFakeThroughConnectTo) {
  UsageHome h;
  h.codex_signed_in("access-old", 0);
  h.write_claude_credentials({{"claudeAiOauth", {{"accessToken", "t"}}}});
  FakeHttps fake({"api.anthropic.com", "chatgpt.com", "auth.openai.com"});
  fake.script({{"GET /api/oauth/usage", {step(200, "{}")}},
               {"GET /backend-api/wham/usage", {step(401, "x"), step(200, R"({"email":"e@x"})")}},
               {"POST /oauth/token", {step(200, {{"access_token", "n"}})}}});
  // Without --usage-server the commands keep their built-in addresses; only the connection is
  // redirected, and the Host headers checked below still carry the real names.
  std::string options = "--usage-ca " + fake.ca_file();
  for (const char* host : {"api.anthropic.com", "chatgpt.com", "auth.openai.com"})
    options += std::string(" --usage-connect-to ") + host + ":443:127.0.0.1:" + std::to_string(fake.port());
  auto claude = harness_call(h, "claude_get_usage", options);
  EXPECT_EQ(claude.status, 0) << claude.err;
  auto account = harness_call(h, "codex_get_account", options);
  EXPECT_EQ(account.status, 0) << account.err;
  // Keys the reply lacks are printed as null, not dropped. account_id is null although the sign-in
  // file written above holds acct-1.
  EXPECT_EQ(json::parse(account.out).dump(),
            R"({"account_id":null,"effort":null,"email":"e@x","model":null,"plan_type":null})");
  auto log = fake.log();
  // One request from the first command, then 401, token request and repeat from the second.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(FakeHttps::header(log[0], "Host"), "api.anthropic.com");
  EXPECT_EQ(FakeHttps::header(log[1], "Host"), "chatgpt.com");
  EXPECT_EQ(FakeHttps::header(log[2], "Host"), "auth.openai.com");
  EXPECT_EQ(fake.lines()[2], "POST /oauth/token");
}
