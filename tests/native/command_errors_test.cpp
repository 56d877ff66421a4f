// Failures of the real command table carry the code the page decides by:
// each row runs one command through the command harness (its own home
// folder, prepared for the row) and checks the answer's code and text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd_harness_client.hpp"
#include "startup_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quenk::testing::Harness;
using quenk::testing::TempDir;
using quenk::testing::write_file;

// One table line: how to set up the home folder, what to call and what failure to expect. Whether
// prepare is set also decides the harness: with it the row gets a home and harness of its own,
// without it the row shares one with others.
struct Row {
  const char* name;
  std::function<void(const fs::path& home)> prepare;  // may be empty
  bool live_quota;                                    // the opt-in, through QUENK_USAGE_LIVE
  const char* command;
  json args;
  const char* code;
  // Looked for as a substring, so a row can pin the telling part of a message and leave out what
  // varies, such as the parser's detail after "parse auth.json: ".
  const char* text;  // a part of the answer's text
};

TEST(CommandErrors, EachFailureCarriesTheCodeOfItsKind) {
  // The inner lambda copies the two pointers, not the characters, and runs long after this call
  // has returned. String literals last for the whole program; a pointer into a temporary string
  // would dangle by then.
  const auto file = [](const char* rel, const char* text) {
    return [=](const fs::path& home) { write_file(home / rel, text); };
  };
  // Puts a directory where a file is expected, so that opening or reading it fails at the system
  // level instead of in the parser.
  const auto folder = [](const char* rel) {
    return [=](const fs::path& home) { fs::create_directories(home / rel); };
  };
  // Rows without a prepare function run against a common home, so such a row must not leave behind
  // state that changes a later one. In the binary row the three bytes form one character, U+20AC,
  // which is 8364 and so beyond the 0-255 a byte can hold.
  const std::vector<Row> rows = {
      {"unknown name",
       {},
       false,
       "no_such_command",
       json::object(),
       "unknown-command",
       "command no_such_command not found"},
      {"missing argument", {}, false, "create_session", json::object(), "invalid-argument", "`cols`"},
      {"binary input beyond a byte",
       {},
       false,
       "write_input",
       {{"sessionId", "s"}, {"data", "\xE2\x82\xAC"}, {"binary", true}},
       "invalid-argument",
       "0-255"},
      {"no such session",
       {},
       false,
       "write_input",
       {{"sessionId", "nope"}, {"data", "x"}},
       "not-found",
       "Session not found"},
      {"no sidecar", {}, false, "detach_tab", {{"sessionId", "s"}}, "unavailable", "sidecar not ready"},
      {"usage with the opt-in off",
       {},
       false,
       "claude_get_usage",
       json::object(),
       "opt-in-required",
       "Live quota refresh is off"},
      {"account without a sign-in",
       {},
       true,
       "claude_get_account",
       json::object(),
       "auth-missing",
       "Claude Code not signed in"},
      {"Codex usage without a sign-in",
       {},
       true,
       "codex_get_usage",
       json::object(),
       "auth-missing",
       "~/.codex/auth.json missing"},
      {"Codex sign-in that is not JSON", file(".codex/auth.json", "{oops"), true, "codex_get_usage",
       json::object(), "invalid-data", "parse auth.json: "},
      {"a settings key outside the list",
       {},
       false,
       "claude_set_env",
       {{"key", "PATH"}, {"value", "x"}},
       "invalid-argument",
       "refused key: PATH"},
      {"settings that are not JSON", file(".claude/settings.json", "not json"), false, "claude_read_settings",
       json::object(), "invalid-data", "line 1"},
      {"a configuration that is a folder", folder(".codex/config.toml"), false, "codex_read_config",
       json::object(), "io", "Is a directory"},
      {"an empty configuration file", file(".quenkdesk/config.json", ""), false, "quenk_read_config",
       json::object(), "invalid-data", ""},
      {"reveal a missing file",
       {},
       false,
       "reveal_in_finder",
       {{"path", "/no/such/quenk/file"}},
       "not-found",
       "file does not exist"},
      {"a picture that is not Base64",
       {},
       false,
       "clipboard_write_image_base64",
       {{"base64Data", "!!"}},
       "invalid-argument",
       "base64 decode: "},
      {"a model name with a folder",
       {},
       false,
       "ai_download_model",
       {{"url", "https://example.invalid/m.gguf"}, {"filename", "../m.gguf"}},
       "invalid-argument",
       "invalid model file name"},
      {"a model over plain http",
       {},
       false,
       "ai_download_model",
       {{"url", "http://example.invalid/m.gguf"}, {"filename", "m.gguf"}},
       "invalid-argument",
       "only https addresses"},
      {"a start-up scan name outside the list",
       {},
       false,
       "shell_env_scan",
       {{"keys", {"PATH"}}},
       "invalid-argument",
       "refused name: PATH"},
  };
  // Spells out the off state as "=0" too, so both kinds of harness are given the variable
  // explicitly.
  const auto live_var = [](bool on) { return std::string("QUENK_USAGE_LIVE=") + (on ? "1" : "0"); };
  // Rows that prepare nothing share one harness per opt-in setting.
  TempDir shared_home[2];
  // Declared after the folders, so the harnesses are destroyed first and a home is not removed
  // under a harness still using it. The same order holds for own_home and own below.
  std::unique_ptr<Harness> shared[2];
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir own_home;
    std::unique_ptr<Harness> own;
    Harness* h = nullptr;
    // The files must be in place before the harness is built on that home, hence prepare first.
    if (row.prepare) {
      row.prepare(own_home.path());
      own = std::make_unique<Harness>(own_home.path(), std::vector<std::string>{},
                                      std::vector<std::string>{live_var(row.live_quota)});
      h = own.get();
    } else {
      // A reference, so a harness made here stays in the array for later rows. "unknown name"
      // fills slot 0; "account without a sign-in" fills slot 1, which "Codex usage without a
      // sign-in" then reuses.
      auto& slot = shared[row.live_quota ? 1 : 0];
      if (!slot)
        slot =
            std::make_unique<Harness>(shared_home[row.live_quota ? 1 : 0].path(), std::vector<std::string>{},
                                      std::vector<std::string>{live_var(row.live_quota)});
      h = slot.get();
    }
    const json answer = h->call(row.command, row.args);
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    EXPECT_EQ(answer["code"], row.code) << answer.dump();
    // Reading a non-string as a string below would throw, so this stops the test, including the
    // rows still to come. The EXPECT checks let the loop go on.
    ASSERT_TRUE(answer["error"].is_string()) << answer.dump();
    EXPECT_NE(answer["error"].get<std::string>().find(row.text), std::string::npos) << answer.dump();
  }
}

}  // namespace
