// Claude Code settings: reading, the setters' checks and refusals, the
// written form, daily backups and the atomic replacement of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>

#include "ai_tools/claude_settings.hpp"
#include "ai_tools_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quenk::testing;
using namespace quenk::ai_tools;
using quenk::base::Error;
using quenk::base::ErrorCode;

constexpr std::int64_t kDay1 = 1769850307;      // 2026-01-31T09:05:07Z
constexpr std::int64_t kDay1Late = 1769903999;  // 2026-01-31T23:59:59Z
constexpr std::int64_t kDay2 = 1769904000;      // 2026-02-01T00:00:00Z
constexpr int kRacingRounds = 60;

using Setter = std::function<std::optional<Error>(const ToolEnv&)>;

Setter set_env(std::string key, std::optional<std::string> value) {
  return [=](const ToolEnv& env) { return claude_set_env(env, key, value); };
}
Setter set_top(std::string key, std::optional<std::string> value) {
  return [=](const ToolEnv& env) { return claude_set_top_string(env, key, value); };
}
Setter set_attribution(bool hide) {
  return [=](const ToolEnv& env) { return claude_set_attribution(env, hide); };
}

fs::path settings_of(const TempDir& home) { return home / ".claude/settings.json"; }

const std::string kRefusalStart = "refusing to write: ~/.claude/settings.json is not valid JSON (";
const std::string kRefusalEnd = "). Fix or remove the file first.";

TEST(ClaudeSettings, SetterGoldenTable) {
  const std::optional<std::string> missing;
  const struct {
    const char* name;
    std::optional<std::string> before;
    Setter change;
    std::string after;  // expected bytes; empty = the call fails and the file stays
    std::string error;  // expected error (prefix for the refusal)
    bool backup;
  } cases[] = {
      {"no file", missing, set_env("CLAUDE_CODE_EFFORT_LEVEL", "1"),
       "{\n  \"env\": {\n    \"CLAUDE_CODE_EFFORT_LEVEL\": \"1\"\n  }\n}\n", "", false},
      {"empty file", "", set_env("CLAUDE_CODE_EFFORT_LEVEL", "1"),
       "{\n  \"env\": {\n    \"CLAUDE_CODE_EFFORT_LEVEL\": \"1\"\n  }\n}\n", "", true},
      {"blank file", " \n\t\r\n", set_top("model", "opus"), "{\n  \"model\": \"opus\"\n}\n", "", true},
      {"not JSON", "not json", set_env("IS_DEMO", "1"), "", kRefusalStart, false},
      {"cut-off object", "{\"model\": \"opus\",", set_attribution(true), "", kRefusalStart, false},
      {"array", "[1,2]", set_env("IS_DEMO", "1"), "", "~/.claude/settings.json is not a JSON object", false},
      {"text", "\"opus\"", set_top("model", "opus"), "", "~/.claude/settings.json is not a JSON object",
       false},
      {"env a text", R"({"model":"opus","env":"x"})", set_env("IS_DEMO", "1"),
       "{\n  \"env\": {\n    \"IS_DEMO\": \"1\"\n  },\n  \"model\": \"opus\"\n}\n", "", true},
      {"last env key removed", R"({"env":{"IS_DEMO":"1"},"z":1})", set_env("IS_DEMO", std::nullopt),
       "{\n  \"z\": 1\n}\n", "", true},
      {"removing without env", R"({"a":1})", set_env("IS_DEMO", std::nullopt), "{\n  \"a\": 1\n}\n", "",
       true},
      {"re-sorted at every level", R"({"b":1,"a":{"d":2,"c":"é"}})", set_env("CLAUDE_CODE_EFFORT_LEVEL", "1"),
       "{\n  \"a\": {\n    \"c\": \"é\",\n    \"d\": 2\n  },\n  \"b\": 1,\n  \"env\": {\n    "
       "\"CLAUDE_CODE_EFFORT_LEVEL\": \"1\"\n  }\n}\n",
       "", true},
      {"byte order, arrays and empties",
       R"({"é":1,"Z":[{"y":2,"x":1},[],{}],"a":{},"\u00e8\u0001":"\u00e9"})", set_top("effortLevel", "high"),
       "{\n  \"Z\": [\n    {\n      \"x\": 1,\n      \"y\": 2\n    },\n    [],\n    {}\n  ],\n  \"a\": {},\n"
       "  \"effortLevel\": \"high\",\n  \"è\\u0001\": \"é\",\n  \"é\": 1\n}\n",
       "", true},
      {"top string replaces an object", R"({"model":{"id":1}})", set_top("model", "sonnet"),
       "{\n  \"model\": \"sonnet\"\n}\n", "", true},
      {"top string removed", R"({"model":"opus","effortLevel":"max"})", set_top("effortLevel", std::nullopt),
       "{\n  \"model\": \"opus\"\n}\n", "", true},
      {"attribution hidden", R"({"attribution":"x"})", set_attribution(true),
       "{\n  \"attribution\": {\n    \"commit\": \"\",\n    \"pr\": \"\"\n  }\n}\n", "", true},
      {"attribution shown again", R"({"attribution":{"commit":"","pr":""}})", set_attribution(false), "{}\n",
       "", true},
      {"repeated key keeps the last", R"({"model":"a","model":"b"})", set_env("IS_DEMO", "1"),
       "{\n  \"env\": {\n    \"IS_DEMO\": \"1\"\n  },\n  \"model\": \"b\"\n}\n", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    if (c.before) write_file(settings_of(home), *c.before);
    const auto error = c.change(fixture_env(home.path(), {}, kDay1));
    if (c.after.empty()) {
      ASSERT_TRUE(error.has_value());
      // Every refusal of a file's content is a file not in the expected form.
      EXPECT_EQ(error->code, ErrorCode::invalid_data);
      const std::string& text = error->message;
      EXPECT_EQ(text.substr(0, c.error.size()), c.error);
      if (c.error == kRefusalStart) {
        EXPECT_GT(text.size(), kRefusalStart.size() + kRefusalEnd.size());
        EXPECT_EQ(text.substr(text.size() - kRefusalEnd.size()), kRefusalEnd);
        EXPECT_NE(text.find("line 1"), std::string::npos) << text;
      }
      EXPECT_EQ(read_file(settings_of(home)), *c.before);
    } else {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(read_file(settings_of(home)), c.after);
    }
    EXPECT_EQ(fs::exists(home / ".claude/backups"), c.backup);
    if (c.backup) {
      EXPECT_EQ(read_file(home / ".claude/backups/settings.2026-01-31.json"), *c.before);
    }
    // Nothing but the settings file (and the backups folder) in the folder.
    for (const auto& entry : fs::directory_iterator(home / ".claude")) {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == "settings.json" || name == "backups") << name;
    }
  }
}

TEST(ClaudeSettings, ArgumentChecksComeFirst) {
  TempDir home;
  const auto no_home = fixture_env(std::nullopt);
  const Error no_home_dir{ErrorCode::unavailable, "no home dir"};
  EXPECT_EQ(claude_set_env(no_home, "", "1"), (Error{ErrorCode::invalid_argument, "empty env key"}));
  EXPECT_EQ(claude_set_top_string(no_home, "", "x"), (Error{ErrorCode::invalid_argument, "empty key"}));
  EXPECT_EQ(claude_set_env(no_home, "IS_DEMO", "1"), no_home_dir);
  EXPECT_EQ(claude_set_top_string(no_home, "model", "x"), no_home_dir);
  EXPECT_EQ(claude_set_attribution(no_home, true), no_home_dir);
  EXPECT_EQ(claude_read_settings(no_home).error, no_home_dir);
}

// Only the keys the page's usage settings rows edit are accepted; any other
// key is refused before anything is read or created.
TEST(ClaudeSettings, OnlyTheSettingsRowsKeys) {
  for (const auto& key : claude_env_keys()) {
    TempDir home;
    EXPECT_EQ(claude_set_env(fixture_env(home.path()), key, "1"), std::nullopt) << key;
  }
  for (const auto& key : claude_top_string_keys()) {
    TempDir home;
    EXPECT_EQ(claude_set_top_string(fixture_env(home.path()), key, "x"), std::nullopt) << key;
  }
  for (const char* key : {"ANTHROPIC_BASE_URL", "ANTHROPIC_API_KEY", "is_demo", "IS_DEMO ", "PATH"}) {
    TempDir home;
    const auto error = claude_set_env(fixture_env(home.path()), key, "x");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, ErrorCode::invalid_argument);
    EXPECT_NE(error->message.find(std::string("refused key: ") + key), std::string::npos) << error->message;
    EXPECT_FALSE(fs::exists(home / ".claude"));
  }
  for (const char* key : {"apiKeyHelper", "env", "attribution", "Model"}) {
    TempDir home;
    const auto error = claude_set_top_string(fixture_env(home.path()), key, "x");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, ErrorCode::invalid_argument);
    EXPECT_NE(error->message.find(std::string("refused key: ") + key), std::string::npos) << error->message;
    EXPECT_FALSE(fs::exists(home / ".claude"));
  }
}

TEST(ClaudeSettings, ReadTable) {
  const std::optional<std::string> missing;
  const struct {
    std::optional<std::string> bytes;
    std::optional<json> value;  // none: fails
  } cases[] = {
      {missing, json::object()},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"not json", std::nullopt},
      {"\xff{}", std::nullopt},
      {"[1,\"a\"]", json::object()},
      {"\"opus\"", json::object()},
      {"42", json::object()},
      {R"({"b":1,"model":"opus-é","effortLevel":3})", json{{"model", "opus-é"}}},
  };
  for (const auto& c : cases) {
    TempDir home;
    if (c.bytes) write_file(settings_of(home), *c.bytes);
    const auto read = claude_read_settings(fixture_env(home.path()));
    SCOPED_TRACE(c.bytes.value_or("(missing)"));
    if (c.value) {
      ASSERT_TRUE(read.value.has_value()) << read.error.message;
      EXPECT_EQ(*read.value, *c.value);
    } else {
      EXPECT_FALSE(read.value.has_value());
      EXPECT_EQ(read.error.code, ErrorCode::invalid_data);
      EXPECT_FALSE(read.error.message.empty());
      EXPECT_EQ(read.error.message.find("refusing"), std::string::npos);
    }
  }
  TempDir home;
  write_file(settings_of(home), "not json");
  EXPECT_NE(claude_read_settings(fixture_env(home.path())).error.message.find("line 1"), std::string::npos);
}

// Claude Code writes the file while a setter runs (here, between the new
// text and the replace): its change stays, and the setter's lands on top.
TEST(ClaudeSettings, AChangeMadeMeanwhileIsKept) {
  TempDir home;
  write_file(settings_of(home), R"({"model":"sonnet"})");
  auto env = fixture_env(home.path());
  int calls = 0;
  env.before_settings_replace = [&] {
    if (calls++ == 0) write_file(settings_of(home), R"({"model":"sonnet","theme":"dark"})");
  };
  ASSERT_EQ(claude_set_env(env, "IS_DEMO", "1"), std::nullopt);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(json::parse(read_file(settings_of(home))),
            (json{{"model", "sonnet"}, {"theme", "dark"}, {"env", {{"IS_DEMO", "1"}}}}));
}

// Two writers of ours racing: neither loses the other's change.
TEST(ClaudeSettings, RacingSettersLoseNothing) {
  TempDir home;
  const auto env = fixture_env(home.path());
  auto writer = [&](const std::function<std::optional<Error>(int)>& set) {
    return std::async(std::launch::async, [&, set] {
      for (int i = 0; i < kRacingRounds; ++i) EXPECT_EQ(set(i), std::nullopt);
    });
  };
  auto a = writer([&](int i) { return claude_set_top_string(env, "model", "m" + std::to_string(i)); });
  auto b =
      writer([&](int i) { return claude_set_env(env, "CLAUDE_CODE_EFFORT_LEVEL", "e" + std::to_string(i)); });
  auto c = writer([&](int i) { return claude_set_top_string(env, "effortLevel", "l" + std::to_string(i)); });
  a.get();
  b.get();
  c.get();
  const auto last = std::to_string(kRacingRounds - 1);
  EXPECT_EQ(json::parse(read_file(settings_of(home))),
            (json{{"model", "m" + last},
                  {"effortLevel", "l" + last},
                  {"env", {{"CLAUDE_CODE_EFFORT_LEVEL", "e" + last}}}}));
}

// The settings file also holds credentials; the read hands the page only
// the members its rows and plan line use.
TEST(ClaudeSettings, ReadHandsThePageNoSecret) {
  TempDir home;
  write_file(settings_of(home), R"json({
    "apiKeyHelper": "/usr/local/bin/print-key --token sk-helper-SECRET",
    "model": "opus",
    "effortLevel": "high",
    "attribution": {"commit": "", "pr": "", "extra": "sk-attr-SECRET"},
    "permissions": {"allow": ["Bash(curl -H 'x-api-key: sk-perm-SECRET')"]},
    "env": {
      "ANTHROPIC_AUTH_TOKEN": "sk-ant-SECRET",
      "ANTHROPIC_API_KEY": "sk-key-SECRET",
      "ANTHROPIC_BASE_URL": "https://proxy.example/SECRET",
      "CLAUDE_CODE_EFFORT_LEVEL": "max",
      "CLAUDE_CODE_HIDE_ACCOUNT_INFO": "1",
      "IS_DEMO": 1,
      "ANTHROPIC_MODEL": "claude-opus-5",
      "CLAUDE_CODE_MODEL": {"nested": "sk-nested-SECRET"}
    }
  })json");
  const auto read = claude_read_settings(fixture_env(home.path()));
  ASSERT_TRUE(read.value.has_value()) << read.error.message;
  EXPECT_EQ(read.value->dump().find("SECRET"), std::string::npos) << read.value->dump();
  EXPECT_EQ(*read.value, (json{{"model", "opus"},
                               {"effortLevel", "high"},
                               {"attribution", {{"commit", ""}, {"pr", ""}}},
                               {"env",
                                {{"CLAUDE_CODE_EFFORT_LEVEL", "max"},
                                 {"CLAUDE_CODE_HIDE_ACCOUNT_INFO", "1"},
                                 {"IS_DEMO", 1},
                                 {"ANTHROPIC_MODEL", "claude-opus-5"}}}}));
}

// A file cut off inside a token: the error texts say where reading
// stopped and quote nothing of the file.
TEST(ClaudeSettings, CutOffFileErrorsQuoteNothing) {
  const std::string cut = "{\n  \"env\": {\n    \"ANTHROPIC_AUTH_TOKEN\": \"sk-ant-SECRETPART";
  const std::string where = "unexpected end of input at line 3, column 47 (byte 60)";
  TempDir home;
  write_file(settings_of(home), cut);
  EXPECT_EQ(claude_read_settings(fixture_env(home.path())).error, (Error{ErrorCode::invalid_data, where}));
  EXPECT_EQ(claude_set_top_string(fixture_env(home.path()), "model", "opus"),
            (Error{ErrorCode::invalid_data, kRefusalStart + where + kRefusalEnd}));
  EXPECT_EQ(read_file(settings_of(home)), cut);
}

TEST(ClaudeSettings, SettingsPathThatIsAFolderFailsWithTheSystemText) {
  TempDir home;
  fs::create_directories(settings_of(home));
  EXPECT_EQ(claude_read_settings(fixture_env(home.path())).error, (Error{ErrorCode::io, "Is a directory"}));
  EXPECT_EQ(claude_set_env(fixture_env(home.path()), "IS_DEMO", "1"),
            (Error{ErrorCode::io, "Is a directory"}));
  EXPECT_TRUE(fs::is_directory(settings_of(home)));
}

TEST(ClaudeSettings, BackupsOverTwoDays) {
  TempDir home;
  const std::string original = "{\"model\":\"opus\"}";
  write_file(settings_of(home), original);
  fs::permissions(settings_of(home), fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(claude_set_env(fixture_env(home.path(), {}, kDay1), "IS_DEMO", "1"), std::nullopt);
  const std::string after_first = read_file(settings_of(home));
  ASSERT_EQ(claude_set_top_string(fixture_env(home.path(), {}, kDay1Late), "model", "sonnet"), std::nullopt);
  const fs::path day1 = home / ".claude/backups/settings.2026-01-31.json";
  EXPECT_EQ(read_file(day1), original);  // the state before the day's first change

  const std::string before_day2 = read_file(settings_of(home));
  ASSERT_EQ(claude_set_attribution(fixture_env(home.path(), {}, kDay2), true), std::nullopt);
  const fs::path day2 = home / ".claude/backups/settings.2026-02-01.json";
  EXPECT_EQ(read_file(day1), original);
  EXPECT_EQ(read_file(day2), before_day2);
  EXPECT_NE(after_first, before_day2);

  // Backups and the rewritten file keep the file's permission bits.
  for (const auto& p : {day1, day2, settings_of(home)}) {
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << p;
  }
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home / ".claude/backups")) ++files;
  EXPECT_EQ(files, 2);
}

TEST(ClaudeSettings, ExistingBackupOfTheDayIsNeverReplaced) {
  TempDir home;
  write_file(settings_of(home), "{}");
  write_file(home / ".claude/backups/settings.2026-01-31.json", "kept");
  ASSERT_EQ(claude_set_env(fixture_env(home.path(), {}, kDay1), "IS_DEMO", "1"), std::nullopt);
  EXPECT_EQ(read_file(home / ".claude/backups/settings.2026-01-31.json"), "kept");
}

TEST(ClaudeSettings, BackupFailureDoesNotStopTheChange) {
  TempDir home;
  write_file(settings_of(home), "{}");
  write_file(home / ".claude/backups", "a file where the folder would be");
  ASSERT_EQ(claude_set_env(fixture_env(home.path(), {}, kDay1), "IS_DEMO", "1"), std::nullopt);
  EXPECT_EQ(read_file(settings_of(home)), "{\n  \"env\": {\n    \"IS_DEMO\": \"1\"\n  }\n}\n");
}

TEST(ClaudeSettings, SymlinkedSettingsFileKeepsItsLink) {
  TempDir home;
  const fs::path target = home / "dotfiles/claude/settings.json";
  write_file(target, "{\"model\":\"opus\"}");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(home / ".claude");
  fs::create_symlink("../dotfiles/link-to-settings.json", settings_of(home));  // two hops
  fs::create_symlink("claude/settings.json", home / "dotfiles/link-to-settings.json");

  ASSERT_EQ(claude_set_env(fixture_env(home.path(), {}, kDay1), "IS_DEMO", "1"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(settings_of(home)));
  EXPECT_EQ(fs::read_symlink(settings_of(home)), "../dotfiles/link-to-settings.json");
  EXPECT_TRUE(fs::is_symlink(home / "dotfiles/link-to-settings.json"));
  EXPECT_EQ(read_file(target), "{\n  \"env\": {\n    \"IS_DEMO\": \"1\"\n  },\n  \"model\": \"opus\"\n}\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read_file(home / ".claude/backups/settings.2026-01-31.json"), "{\"model\":\"opus\"}");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home / "dotfiles/claude")) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left beside the target
}

TEST(ClaudeSettings, DanglingLinkGetsItsTargetCreated) {
  TempDir home;
  fs::create_directories(home / ".claude");
  fs::create_directories(home / "dotfiles");
  fs::create_symlink("../dotfiles/new.json", settings_of(home));
  ASSERT_EQ(claude_set_top_string(fixture_env(home.path()), "model", "opus"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(settings_of(home)));
  EXPECT_EQ(read_file(home / "dotfiles/new.json"), "{\n  \"model\": \"opus\"\n}\n");
  EXPECT_FALSE(fs::exists(home / ".claude/backups"));
}

TEST(ClaudeSettings, WriteFailureLeavesTheFileAndReportsTheSystemText) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir home;
  write_file(settings_of(home), "{\"model\":\"opus\"}");
  fs::permissions(home / ".claude", fs::perms::owner_read | fs::perms::owner_exec);
  const auto error = claude_set_env(fixture_env(home.path(), {}, kDay1), "IS_DEMO", "1");
  fs::permissions(home / ".claude", fs::perms::owner_all);
  EXPECT_EQ(error, (Error{ErrorCode::permission_denied, "Permission denied"}));
  EXPECT_EQ(read_file(settings_of(home)), "{\"model\":\"opus\"}");
}

}  // namespace
