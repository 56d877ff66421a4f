/*
 * Fills in the host access that the AI tool commands use, from the running process or from
 * overrides set beforehand. The stored functions do their work when called, so building a value
 * neither reads a variable through `var` nor starts the shell. The home folder, search folders and
 * listing limit are settled at the time of building. The overrides sit in one static without a
 * lock, so they must be set before other threads build a value.
 */
#include "ai_tools/tool_env.hpp"

#include <cstdlib>

#include "ai_tools/login_shell_path.hpp"
#include "base/runtime_paths.hpp"

namespace quenk::ai_tools {

namespace {

struct Overrides {
  // Unset means the default folders; a list that is set but empty means no fixed folders at all.
  std::optional<std::vector<std::string>> fixed_search_dirs;
  std::optional<std::chrono::milliseconds> model_list_limit;
};

Overrides& overrides() {
  static Overrides o;
  return o;
}

}  // namespace

const std::vector<std::string>& default_fixed_search_dirs() {
  static const std::vector<std::string> dirs{"/opt/homebrew/bin", "/usr/local/bin",
                                             "/opt/homebrew/opt/node/bin"};
  return dirs;
}

void set_process_overrides(std::optional<std::vector<std::string>> fixed_search_dirs,
                           std::optional<std::chrono::milliseconds> model_list_limit) {
  // Both are replaced together, so passing nullopt for one brings its default back.
  overrides() = {std::move(fixed_search_dirs), model_list_limit};
}

ToolEnv ToolEnv::from_process() {
  ToolEnv env;
  env.home = paths::home_dir();
  env.var = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A variable set to nothing still gives an empty text, distinct from none.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.login_path = [] { return login_shell_path(); };
  env.fixed_search_dirs = overrides().fixed_search_dirs.value_or(default_fixed_search_dirs());
  env.now = [] {
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  env.now_ms = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  };
  // Without an override the member's own initial value stands.
  if (overrides().model_list_limit) env.model_list_limit = *overrides().model_list_limit;
  return env;
}

}  // namespace quenk::ai_tools
