// The live-quota opt-in: environment variable against settings file, and
// the gate's refusal text.
#include <gtest/gtest.h>

#include "ai_tools/live_quota.hpp"
#include "ai_tools/live_quota_commands.hpp"
#include "ai_tools_test_support.hpp"
#include "app/commands/command_list.hpp"
#include "base/app_context.hpp"
#include "base/commands/dispatcher.hpp"

namespace {

using namespace quenk::testing;
using quenk::ai_tools::kLiveQuotaOptInText;
using quenk::ai_tools::live_quota_gate;
using quenk::ai_tools::usage_live_quota_enabled;

// Crosses ten file contents with eight values of the variable, 80 combinations in all. The file
// counts when its top level is an object whose liveQuota is the JSON boolean true, so the string
// "true", the number 1, a nested key and an enclosing array all read as off. Malformed, empty or
// non-UTF-8 content reads as off too, without an exception.
TEST(LiveQuotaOptIn, EnvironmentAgainstFileTable) {
  // nullopt file = no file at all.
  const std::optional<std::string> no_file;
  const std::vector<std::optional<std::string>> files{
      no_file,
      std::string(R"({"liveQuota":true})"),
      std::string(R"({"liveQuota":"true"})"),
      std::string(R"({"liveQuota":1})"),
      std::string(R"({"liveQuota":false,"cliLogins":true})"),
      std::string(R"([{"liveQuota":true}])"),
      std::string(R"({"liveQuota":true)"),  // cut short
      std::string(""),
      std::string("{\"liveQuota\":true,\"note\":\"\xff\"}"),  // not UTF-8
      std::string(R"({"other":{"liveQuota":true}})"),
  };
  // What the file alone decides, in the order above.
  const std::vector<bool> file_decides{false, true, false, false, false, false, false, false, false, false};
  // The value is compared whole and untrimmed, which is what " 1" and "1\n" pin down. std::nullopt
  // leaves the variable out of the environment, a different case from the empty string.
  const std::vector<std::optional<std::string>> env_values{std::nullopt, "1",  "true", "yes",
                                                           "0",          " 1", "1\n",  ""};

  for (size_t f = 0; f < files.size(); ++f) {
    for (const auto& live : env_values) {
      // A fresh home per combination keeps the settings file of one from leaking into the next.
      TempDir root;
      if (files[f]) write_file(root / ".quenk/usage-settings.json", *files[f]);
      std::map<std::string, std::string> vars;
      if (live) vars["QUENK_USAGE_LIVE"] = *live;
      // Either source is enough by itself. With liveQuota true in the file, QUENK_USAGE_LIVE="0"
      // still expects on, so the variable can switch the feature on but cannot overrule the file
      // to switch it off.
      const bool expected = (live && *live == "1") || file_decides[f];
      const auto env = fixture_env(root.path(), vars);
      SCOPED_TRACE("file #" + std::to_string(f) +
                   ", QUENK_USAGE_LIVE=" + (live ? "\"" + *live + "\"" : "unset"));
      EXPECT_EQ(usage_live_quota_enabled(env), expected);
      const auto gate = live_quota_gate(env);
      if (expected) {
        EXPECT_FALSE(gate.has_value());
      } else {
        // An ASSERT, because the lines below dereference the optional. A failure here ends the
        // whole table, not just this combination.
        ASSERT_TRUE(gate.has_value());
        EXPECT_EQ(gate->code, quenk::base::ErrorCode::opt_in_required);
        EXPECT_EQ(gate->message, kLiveQuotaOptInText);
      }
    }
  }
}

TEST(LiveQuotaOptIn, WithoutHomeOnlyTheVariableCounts) {
  EXPECT_FALSE(usage_live_quota_enabled(fixture_env(std::nullopt)));
  EXPECT_FALSE(usage_live_quota_enabled(fixture_env(std::nullopt, {{"QUENK_USAGE_LIVE", "true"}})));
  EXPECT_TRUE(usage_live_quota_enabled(fixture_env(std::nullopt, {{"QUENK_USAGE_LIVE", "1"}})));
}

TEST(LiveQuotaOptIn, SettingsPathThatIsAFolderOrUnreadableIsOff) {
  TempDir root;
  // Creates a folder under the settings file's own name, so the path exists but cannot be read as
  // a file. That has to count as off rather than throw.
  std::filesystem::create_directories(root / ".quenk/usage-settings.json");
  EXPECT_FALSE(usage_live_quota_enabled(fixture_env(root.path())));
}

TEST(LiveQuotaOptIn, ReadAfreshAtEveryCall) {
  TempDir root;
  // The same env object serves all three calls, so an answer remembered from an earlier one would
  // show up as stale after either write.
  const auto env = fixture_env(root.path());
  EXPECT_FALSE(usage_live_quota_enabled(env));
  write_file(root / ".quenk/usage-settings.json", R"({"liveQuota":true})");
  EXPECT_TRUE(usage_live_quota_enabled(env));
  write_file(root / ".quenk/usage-settings.json", R"({"liveQuota":false})");
  EXPECT_FALSE(usage_live_quota_enabled(env));
}

TEST(LiveQuotaOptIn, OptInTextIsExact) {
  // The checked start is 35 bytes and the checked end 46, so the 44 bytes between them are pinned
  // by the total length alone. Rewording the text means updating these numbers.
  EXPECT_EQ(kLiveQuotaOptInText.size(), 125u);
  EXPECT_EQ(kLiveQuotaOptInText.substr(0, 35), "opt-in: Live quota refresh is off. ");
  EXPECT_TRUE(kLiveQuotaOptInText.ends_with(" unless you turn it on in Settings > AI Usage."));
}

}  // namespace

namespace {

using namespace quenk::commands;

// A gated command never reaches its own work (not even its arguments) while
// the opt-in is off, whatever thread it runs on.
TEST(LiveQuotaGate, GatedCommandRunsOnlyWithTheOptIn) {
  TempDir home;
  // The handler receives no ToolEnv, so the opt-in is steered through the process environment.
  // Without the second override, a QUENK_USAGE_LIVE=1 in the shell that starts the tests would
  // open the gate and break the first half.
  ScopedEnv home_var("HOME", home.path().string());
  ScopedEnv live_var("QUENK_USAGE_LIVE", std::nullopt);
  int runs = 0;
  const Command gated = quenk::ai_tools::gated_by_live_quota(
      {"probe_token", RunOn::pool, [&](CommandContext&, const Args& args) {
         // Counted before the argument is read, since that read throws: runs then shows that the
         // body was entered even though it did not finish.
         ++runs;
         (void)args.text("never");
         return Outcome::null();
       }});
  // Wrapping must keep the name and the thread choice, or the command would be registered or
  // scheduled differently from the one it guards.
  EXPECT_EQ(gated.name, "probe_token");
  EXPECT_EQ(gated.run, RunOn::pool);
  quenk::AppContext app;
  CommandContext cc{app, "quenkdesk"};
  // The empty object lacks the argument the body asks for. An ordinary failed outcome instead of
  // an ArgumentError therefore proves that the gate answered first.
  const Args args("probe_token", "{}");

  Outcome off = gated.handler(cc, args);
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.code_name(), "opt-in-required");
  EXPECT_EQ(off.payload, kLiveQuotaOptInText);
  EXPECT_EQ(runs, 0);

  // The command was wrapped while the opt-in was off, so this also shows that the gate is checked
  // at each call and not once at wrapping time.
  write_file(home / ".quenk/usage-settings.json", R"({"liveQuota":true})");
  EXPECT_THROW(gated.handler(cc, args), ArgumentError);  // reached the command's own argument reading
  EXPECT_EQ(runs, 1);
}

}  // namespace

namespace {

// Every command that touches an AI CLI login token, once registered in the
// command table, fails with the opt-in text while the opt-in is off, before
// it looks at its home folder (here one whose credential files are unreadable
// folders).
TEST(LiveQuotaGate, EveryTokenCommandInTheTableIsGated) {
  TempDir home;
  for (const char* rel : {".claude/.credentials.json", ".codex/auth.json"})
    std::filesystem::create_directories(home / rel);
  ScopedEnv home_var("HOME", home.path().string());
  ScopedEnv live_var("QUENK_USAGE_LIVE", "0");
  quenk::AppContext app;
  // Both executor functions run their work inline, so the reply has arrived by the time invoke
  // returns and answer can be read without waiting.
  Dispatcher dispatcher(
      app, Executor{[](std::function<void()> fn) { fn(); }, [](std::function<void()> fn) { fn(); }},
      quenk::commands::all_commands());
  for (const char* name : {"claude_get_account", "codex_refresh_token", "claude_get_usage", "codex_get_usage",
                           "codex_get_account"}) {
    if (!dispatcher.is_registered(name)) continue;  // not built yet
    std::optional<Outcome> answer;
    dispatcher.invoke(name, "{}", "quenkdesk", [&](Outcome o) { answer = std::move(o); });
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_FALSE(answer->ok) << name;
    EXPECT_EQ(answer->code_name(), "opt-in-required") << name;
    EXPECT_EQ(answer->payload, kLiveQuotaOptInText) << name;
  }
}

}  // namespace
