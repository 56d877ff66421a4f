// Shell start-up file scan: line rules, file order and the names the
// command answers.
#include <gtest/gtest.h>

#include "ai_tools/shell_env_scan.hpp"
#include "ai_tools_test_support.hpp"

namespace {

using namespace quenk::testing;
using namespace quenk::ai_tools;
using Values = std::map<std::string, std::string>;

TEST(ShellEnvScan, LineRulesTable) {
  // Each row is the whole content of a .profile. In the first, the comment is cut off, the export
  // prefix and outer blanks go, and one matching pair of quotes is removed, leaving bar. The value
  // runs to the end of the line, so "BAR=1 FOO=2" sets BAR alone.
  const struct {
    const char* line;
    Values found;  // FOO asked for (and BAR)
  } cases[] = {
      {"export FOO=\"bar\" # comment", {{"FOO", "bar"}}},
      {"FOO = 'x y'", {{"FOO", "x y"}}},
      {"FOO=\"a#b\"", {{"FOO", "\"a"}}},  // cut at the # even inside quotes; the lone quote stays
      {"   # FOO=1", {}},
      {"#FOO=1", {}},
      {"exportFOO=1", {}},  // the name is exportFOO
      {"export  FOO=2", {{"FOO", "2"}}},
      {"FOO=\"\"", {{"FOO", ""}}},
      {"FOO=''", {{"FOO", ""}}},
      {"FOO=\"", {{"FOO", "\""}}},
      {"FOO='a\"", {{"FOO", "'a\""}}},
      {"FOO=\"'a'\"", {{"FOO", "'a'"}}},          // one pair only
      {"FOO=\"a\\\"b\"", {{"FOO", "a\\\"b"}}},    // no escapes
      {"FOO=$HOME/bin", {{"FOO", "$HOME/bin"}}},  // no expansion
      {"FOO=$(cat key) \\", {{"FOO", "$(cat key) \\"}}},
      {"FOO=a=b", {{"FOO", "a=b"}}},
      {"FOO", {}},
      {"FOO=", {{"FOO", ""}}},
      {"\tFOO=tab\t\r", {{"FOO", "tab"}}},
      {"BAR=1 FOO=2", {{"BAR", "1 FOO=2"}}},
      {"foo=1", {}},  // names match exactly
      {"declare -x FOO=1", {}},
      {"FOO=naïve", {{"FOO", "naïve"}}},
  };
  for (const auto& c : cases) {
    TempDir home;
    write_file(home / ".profile", std::string(c.line) + "\n");
    const auto scan = scan_shell_startup_files(fixture_env(home.path()), {"FOO", "BAR"});
    EXPECT_EQ(scan.error, std::nullopt);
    // A name that is not set is missing from the map, while "FOO=" gives an entry with an empty
    // string. Comparing whole maps keeps the two cases apart.
    EXPECT_EQ(scan.values, c.found) << c.line;
  }
}

TEST(ShellEnvScan, LaterLinesAndLaterFilesWin) {
  TempDir home;
  // ONLY_ZSHENV appears in the first file alone and must survive, which shows that later files
  // override name by name and do not replace the earlier result.
  write_file(home / ".zshenv", "FOO=zshenv\nONLY_ZSHENV=1\n");
  write_file(home / ".zprofile", "FOO=zprofile\n");
  write_file(home / ".zshrc", "export FOO=\"bar\" # c\nFOO=zshrc-later\r\n");
  write_file(home / ".bash_profile", "if false; then\n  FOO=bash_profile\nfi\n");
  write_file(home / ".bashrc", "FOO=bashrc\xff\n");  // not UTF-8: the whole file is skipped
  // The last line has no line break and must still be read.
  write_file(home / ".profile", "FOO = 'x y'\nBAR=kept");
  // A folder with a name close to a start-up file must not disturb the scan.
  std::filesystem::create_directories(home / ".bashrc.d");
  auto scan = scan_shell_startup_files(fixture_env(home.path()), {"FOO", "BAR", "ONLY_ZSHENV", "NEVER"});
  EXPECT_EQ(scan.values, (Values{{"FOO", "x y"}, {"BAR", "kept"}, {"ONLY_ZSHENV", "1"}}));

  // With .profile gone, the next file to set FOO would be .bashrc, but its invalid byte rules it
  // out, so the value falls back to .bash_profile.
  std::filesystem::remove(home / ".profile");
  scan = scan_shell_startup_files(fixture_env(home.path()), {"FOO"});
  EXPECT_EQ(scan.values, (Values{{"FOO", "bash_profile"}}));  // conditions play no part
}

TEST(ShellEnvScan, EmptyKeysNoFilesAndNoHome) {
  TempDir home;
  write_file(home / ".profile", "FOO=1\n");
  EXPECT_TRUE(scan_shell_startup_files(fixture_env(home.path()), {}).values.empty());
  TempDir empty;
  // A home without start-up files is an ordinary empty answer; the error below is kept for having
  // no home at all.
  EXPECT_TRUE(scan_shell_startup_files(fixture_env(empty.path()), {"FOO"}).values.empty());
  EXPECT_EQ(scan_shell_startup_files(fixture_env(std::nullopt), {"FOO"}).error,
            (quenk::base::Error{quenk::base::ErrorCode::unavailable, "no home dir"}));
}

// The command answers only the model and effort names the page asks for:
// start-up files often hold keys and tokens.
TEST(ShellEnvScan, CommandAnswersOnlyThePagesNames) {
  TempDir home;
  // The API key is in the file on purpose: the exact comparison below fails if it ever gets into
  // the answer.
  write_file(
      home / ".zshrc",
      "export ANTHROPIC_MODEL=opus\nexport CLAUDE_CODE_MODEL=\"sonnet\"\nCLAUDE_CODE_EFFORT_LEVEL=high\n"
      "CLAUDE_EFFORT='max'\nexport ANTHROPIC_API_KEY=sk-secret\n");
  const auto env = fixture_env(home.path());
  auto scan = shell_env_scan(env, shell_env_scan_keys());
  EXPECT_EQ(scan.error, std::nullopt);
  EXPECT_EQ(scan.values, (Values{{"ANTHROPIC_MODEL", "opus"},
                                 {"CLAUDE_CODE_MODEL", "sonnet"},
                                 {"CLAUDE_CODE_EFFORT_LEVEL", "high"},
                                 {"CLAUDE_EFFORT", "max"}}));
  // The refused name is the last one in every list, which is what lets the message check use
  // keys.back(). The second list shows that one refused name spoils the whole request, with no
  // partial answer for CLAUDE_EFFORT. Lower case and the empty string are refused as well.
  for (const std::vector<std::string>& keys : std::vector<std::vector<std::string>>{
           {"ANTHROPIC_API_KEY"}, {"CLAUDE_EFFORT", "ANTHROPIC_API_KEY"}, {"anthropic_model"}, {""}}) {
    scan = shell_env_scan(env, keys);
    ASSERT_TRUE(scan.error.has_value());
    EXPECT_EQ(scan.error->code, quenk::base::ErrorCode::invalid_argument);
    EXPECT_NE(scan.error->message.find("refused name: " + keys.back()), std::string::npos) << *scan.error;
    EXPECT_TRUE(scan.values.empty());
  }
  EXPECT_EQ(shell_env_scan(fixture_env(std::nullopt), {"CLAUDE_EFFORT"}).error,
            (quenk::base::Error{quenk::base::ErrorCode::unavailable, "no home dir"}));
  // An empty list names nothing forbidden, so it is answered with an empty map and not refused.
  EXPECT_TRUE(shell_env_scan(env, {}).values.empty());
}

}  // namespace
