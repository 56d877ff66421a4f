// The login-shell PATH: the marked environment's parser, a real bash or sh
// over a temporary home, and the CLI status finding a program only that
// PATH holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ai_tools/cli_status.hpp"
#include "ai_tools/login_shell_path.hpp"
#include "ai_tools/program_search.hpp"
#include "ai_tools_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quenk::testing;
using namespace quenk::ai_tools;
using namespace std::chrono_literals;

const std::vector<std::string> kBaseEnv{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "SHELL=/bin/bash"};

TEST(LoginShellPath, MarkedEnvParser) {
  using namespace std::string_literals;
  // The entries are separated by NUL bytes, so the s suffix is needed: a plain literal converted
  // to std::string would stop at the first one. The parser wants a marker on both sides, ignores
  // text outside them, matches the name PATH whole (XPATH is passed over) and rejects a value that
  // is not UTF-8.
  const struct {
    std::string output;
    std::optional<std::string> path;
  } cases[] = {
      {"M"s + "A=1\0PATH=/a:/b\0B=2\0"s + "M", "/a:/b"},
      {"motd noise\nM"s + "PATH=/x\0"s + "Mtrailing", "/x"},
      {"M"s + "XPATH=/no\0PATH=/yes\0"s + "M", "/yes"},
      {"M"s + "A=1\0"s + "M", std::nullopt},
      {"M"s + "PATH=/only-one-marker\0"s, std::nullopt},
      {"PATH=/no-marker\0"s, std::nullopt},
      {"M"s + "PATH=/bad\xff\0"s + "M", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_from_marked_env(c.output, "M"), c.path) << c.output;
}

TEST(LoginShellPath, ShellStartFilesTable) {
  // bash has to pick up .bashrc as well as the login files, although a non-interactive login bash
  // does not read .bashrc on its own. The last row is the counter-check: sh takes no notice of
  // .bashrc.
  const struct {
    std::string shell;
    std::string file;
    bool found;
  } cases[] = {
      {"/bin/bash", ".bashrc", true}, {"/bin/bash", ".profile", true}, {"/bin/bash", ".bash_profile", true},
      {"/bin/sh", ".profile", true},  {"/bin/sh", ".bashrc", false},
  };
  for (const auto& c : cases) {
    TempDir root;
    const fs::path home = root / "home";
    // The echo puts noise on standard output ahead of the environment, which the markers have to
    // keep out of the result. Each home holds a single start-up file, so bash does reach .profile,
    // which it would skip if .bash_profile existed.
    write_file(home / c.file, "echo start-up noise\nexport PATH=\"$HOME/tools/bin:$PATH\"\n");
    const auto path = read_login_shell_path(c.shell, home, kBaseEnv, 10s);
    // A path is required even in the row that expects no match: there the shell still answers,
    // just without the tools folder.
    ASSERT_TRUE(path.has_value()) << c.shell << " " << c.file;
    EXPECT_EQ(path->find((home / "tools/bin").string()) != std::string::npos, c.found)
        << c.shell << " " << c.file << ": " << *path;
  }
}

TEST(LoginShellPath, NothingFromAShellThatHangsOrIsUnknown) {
  TempDir root;
  // The sleep is a hundred times longer than the 300 ms limit given below, so the call can return
  // nothing only by giving up on the shell.
  write_file(root / "home/.bashrc", "sleep 30\n");
  EXPECT_EQ(read_login_shell_path("/bin/bash", root / "home", kBaseEnv, 300ms), std::nullopt);
  EXPECT_EQ(read_login_shell_path("/usr/bin/python3", root / "home", kBaseEnv, 2s), std::nullopt);
  // A bare name yields nothing, even though the PATH in kBaseEnv lists the usual folders for bash.
  EXPECT_EQ(read_login_shell_path("bash", root / "home", kBaseEnv, 2s), std::nullopt);
}

TEST(LoginShellPath, LoginPathComesAfterPathWithoutRepeats) {
  ToolEnv env = fixture_env(fs::path("/h"), {{"PATH", "/bin"}});
  // The login path is a callable, so the test can supply a value without starting a shell. From
  // it, /bin is dropped because PATH already has it, the empty entry between the two colons
  // disappears, and the second /n/bin is a repeat. That leaves /n/bin and /opt/x, placed after
  // PATH and ahead of the folders under the home.
  env.login_path = [] { return std::optional<std::string>("/bin:/n/bin::/n/bin:/opt/x"); };
  EXPECT_EQ(augmented_search_path(env),
            "/bin:/n/bin:/opt/x:/h/.local/bin:/h/.opencode/bin:/h/.cargo/bin:/h/.npm-global/bin");
}

// A program installed where only .bashrc puts it on PATH (nvm, a custom npm
// prefix, bun, pnpm) reads as installed: the status runs the user's shell.
TEST(LoginShellPath, CliStatusFindsAProgramOnlyBashrcPutsOnPath) {
  TempDir root;
  const fs::path home = root / "home";
  write_file(home / ".bashrc", "export PATH=\"$HOME/.nvm/versions/node/v22/bin:$PATH\"\n");
  write_file(home / ".nvm/versions/node/v22/bin/claude", "#!/bin/sh\n", true);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("SHELL", "/bin/bash", 1);
  ::setenv("PATH", "/usr/bin:/bin", 1);
  set_process_overrides(std::vector<std::string>{}, std::nullopt);
  // Built after the variables are set, since it has to pick up this HOME, SHELL and PATH.
  const auto report = quenk_cli_status(ToolEnv::from_process());
  // This home has no credentials, so "needs_auth" is the proof that the program was found;
  // otherwise the status would be "not_installed".
  EXPECT_EQ(report["claude"]["status"], "needs_auth");
  EXPECT_EQ(report["claude"]["binary_path"], (home / ".nvm/versions/node/v22/bin/claude").string());
}

}  // namespace
