#pragma once
// The program search path the user's own shell sets up. A program started
// from the desktop inherits the session's short PATH, while the folders
// that nvm, a custom npm prefix, bun or pnpm add live in the shell start-up
// files; the CLI status searches those folders too.
//
// The user's shell is run once, as an interactive login shell, with a
// command that prints its environment (env -0) between two markers; only
// PATH is taken from it. Bash reads .bashrc only when not a login shell, so
// for bash the command sources ~/.bashrc itself first. The shell runs in a
// session of its own without a controlling terminal, stdin from /dev/null,
// errors discarded, and is killed (with all it started) at the time limit.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenk::ai_tools {

// The PATH entry of `env -0` output found between the first two `marker`s
// of `output`; none without both markers, without PATH, or when not UTF-8.
std::optional<std::string> path_from_marked_env(std::string_view output, std::string_view marker);

// Runs `shell` (an absolute path; sh, bash, dash, zsh, ksh, mksh and fish
// are understood, any other gives none) as an interactive login shell with
// HOME = `home` over `environment` ("KEY=VALUE" entries) and returns the
// PATH it ends up with; none when it fails, prints no marked environment or
// runs past `limit`.
std::optional<std::string> read_login_shell_path(const std::string& shell, const std::filesystem::path& home,
                                                 const std::vector<std::string>& environment,
                                                 std::chrono::milliseconds limit);

// How long the shell may take.
inline constexpr std::chrono::milliseconds kLoginShellLimit{4000};

// The process's one lookup: SHELL (else the user database's shell) run over
// the process's environment and home folder. start_login_shell_path() begins
// it on a thread of its own (later calls do nothing); login_shell_path()
// begins it when needed and waits for its answer (at most about the limit).
// Call login_shell_path() off the main thread.
void start_login_shell_path();
std::optional<std::string> login_shell_path();

}  // namespace quenk::ai_tools
