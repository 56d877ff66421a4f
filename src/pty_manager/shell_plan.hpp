#pragma once
// What a new terminal session runs: the shell, its arguments, its working
// folder and its environment, worked out from the application's environment.
//
// Shell: SHELL when it is valid UTF-8 and names an existing path (any kind of
// file), else the first existing fallback shell, else "/bin/sh". A login flag
// "-l" is added when the shell's file name, with ASCII letters lowered, is one
// of sh, bash, dash, fish, zsh, ksh, unless QUENK_NO_LOGIN_SHELL is exactly
// "1". Working folder: HOME when set and valid UTF-8, else "/". Environment:
// the application's, without NO_COLOR, with the terminal overrides set over
// it in order. Entries that are not valid UTF-8 pass through unchanged.
#include <functional>
#include <string>
#include <vector>

namespace quenk::pty {

struct ShellPlan {
  std::string program;
  std::vector<std::string> args;  // after argv[0] (argv[0] is the program)
  std::string cwd;
  std::vector<std::string> env;  // "KEY=VALUE"
};

using PathExists = std::function<bool(const std::string& path)>;

// `environ_entries` are "KEY=VALUE" strings in the process's order.
ShellPlan plan_shell(const std::vector<std::string>& environ_entries,
                     const std::vector<std::string>& fallback_shells, const PathExists& exists);

// The process's own environment as "KEY=VALUE" strings.
std::vector<std::string> current_environment();

// stat() succeeds.
bool path_exists(const std::string& path);

}  // namespace quenk::pty
