#pragma once
// The agent vendor registry (config/vendors.json), compiled into the program
// and read once: what the CLI status report checks for each vendor. The
// sidecar and the page read the same file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenk::ai_tools {

// One sign-in kind: reported when `path` (relative to the home folder) is
// present, with at least `min_size` bytes when that is above 0.
struct SignInKind {
  std::string path;
  std::string kind;
  long long min_size = 0;
};

// A vendor's "status" entry. A tool with `local_models` reports the models
// its program lists instead of a sign-in.
struct StatusTool {
  std::string key;
  std::string program;
  std::vector<std::string> evidence;
  bool nonempty_evidence = false;
  std::string install_hint;
  std::string sign_in_hint;
  std::optional<std::string> no_home_hint;
  std::vector<SignInKind> kinds;
  bool local_models = false;
};

// The registry's text as compiled in.
std::string_view vendor_registry_json();

// The per-user install folders (relative to the home folder) a registry
// text lists, in order.
std::vector<std::string> home_search_folders_from(std::string_view registry_json);

// The status tools of a registry text, in its order; those with a sign-in
// first, then those that list local models. Throws on a text that is not a
// registry.
std::vector<StatusTool> status_tools_from(std::string_view registry_json);

// The same for the compiled-in registry (parsed once).
const std::vector<StatusTool>& status_tools();

// The status tool of a vendor key, or null.
const StatusTool* status_tool(std::string_view key);

}  // namespace quenk::ai_tools
