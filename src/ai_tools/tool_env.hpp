#pragma once
// What the AI tool commands read from the host, gathered in one value so
// that tests hand in a temporary home, their own variables, their own search
// folders and a fixed clock instead of the process's.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenk::ai_tools {

struct ToolEnv {
  // The home folder (HOME when set and not empty, else the user database's
  // entry); none when neither gives one.
  std::optional<std::filesystem::path> home;
  // An environment variable's raw bytes; none when unset.
  std::function<std::optional<std::string>(const char* name)> var;
  // The fixed folders appended to the program search path before the
  // home-relative ones: /opt/homebrew/bin, /usr/local/bin,
  // /opt/homebrew/opt/node/bin.
  std::vector<std::string> fixed_search_dirs;
  // The PATH the user's login shell sets up (login_shell_path.hpp), searched
  // after PATH; unset or none = nothing more. May wait for the shell: only
  // the program search calls it, off the main thread.
  std::function<std::optional<std::string>()> login_path;
  // Seconds since the Unix epoch (negative before it).
  std::function<std::int64_t()> now;
  // Milliseconds since the Unix epoch; when unset, now() times 1000.
  std::function<std::int64_t()> now_ms;
  // How long the local model listing may run before it is killed.
  std::chrono::milliseconds model_list_limit{4000};
  // Tests only: called by the Claude settings setters after the new text is
  // built and before the file is read again for the replace (another
  // writer's change lands there). Unset in the program.
  std::function<void()> before_settings_replace;

  // The running process: its environment, the home folder rule, its login
  // shell's PATH, the system clock and the fixed folders above (or those a test harness set with
  // set_process_overrides).
  static ToolEnv from_process();
};

// The three fixed extra search folders, in order.
const std::vector<std::string>& default_fixed_search_dirs();

// For test harnesses only: replace the fixed search folders and the model
// listing's limit that from_process() hands out. Call before any command runs.
void set_process_overrides(std::optional<std::vector<std::string>> fixed_search_dirs,
                           std::optional<std::chrono::milliseconds> model_list_limit);

}  // namespace quenk::ai_tools
