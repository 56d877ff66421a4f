#pragma once
// Finding an AI CLI's program on the extended search path: the process's
// PATH, then the folders of the user's login-shell PATH, then the fixed
// folders where package managers put programs, then
// the home-relative folders of per-user installs. A desktop-launched program
// often has a short PATH, so the extra folders find what a terminal would.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_tools/tool_env.hpp"

namespace quenk::ai_tools {

// The folders under the home folder appended after the fixed ones, in order.
const std::vector<std::string>& home_search_dirs();

// The extended search path as ":"-joined text: PATH (empty when unset or not
// valid UTF-8), then each non-empty component of the login-shell PATH, then
// each fixed folder and, with a home folder whose path is
// valid UTF-8, each home-relative folder, every one appended only when it is
// not already one of the components.
std::string augmented_search_path(const ToolEnv& env);

// The first regular file named `name` (symbolic links followed, execute
// permission not required) in the non-empty components of the extended
// search path; none when there is no such file.
std::optional<std::string> which_in_augmented_path(std::string_view name, const ToolEnv& env);

}  // namespace quenk::ai_tools
