#pragma once
// Which values the user's shell start-up files give to a few environment
// variables, read as plain text without running a shell.
//
// Files, in order, under the home folder: .zshenv, .zprofile, .zshrc,
// .bash_profile, .bashrc, .profile; one that cannot be read as UTF-8 is
// skipped. Per line: trim; skip "#" comments; drop one leading "export ";
// split at the first "="; the trimmed name must be asked for; the value is
// trimmed, cut at its first "#" (inside quotes too), trimmed again, and one
// enclosing pair of double (else single) quotes is removed. Nothing else is
// interpreted. A later line, and any line of a later file, wins.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai_tools/tool_env.hpp"
#include "base/result.hpp"

namespace quenk::ai_tools {

struct ShellEnvScan {
  std::map<std::string, std::string> values;  // the names found
  std::optional<base::Error> error;
};

// The scan itself, for any names.
ShellEnvScan scan_shell_startup_files(const ToolEnv& env, const std::vector<std::string>& keys);

// The names the page may ask for: start-up files often hold API keys and
// other secrets, so the command answers only the model and effort variables.
const std::vector<std::string>& shell_env_scan_keys();

// The command: refuses any name outside shell_env_scan_keys() (naming it),
// then "no home dir" without a home folder, else the scan.
ShellEnvScan shell_env_scan(const ToolEnv& env, const std::vector<std::string>& keys);

}  // namespace quenk::ai_tools
