#pragma once
// The window shell's own commands ("<family>.<command>", see bridge.md),
// run for the calling window after the capability check. Main thread.
#include <string>

#include <nlohmann/json.hpp>

#include "shell/ipc.hpp"

namespace quenk::shell {

void run_shell_command(const std::string& window_label, const std::string& command, const nlohmann::json& args,
                       Reply reply);

}  // namespace quenk::shell
