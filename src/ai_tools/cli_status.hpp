#pragma once
// Which AI coding CLIs are installed and signed in, and what each offers.
//
// The report holds one CliStatus under the key of each vendor with a
// "status" entry in the vendor registry (vendor_registry.hpp): those checked
// for a sign-in in registry order (claude, codex, gemini, opencode,
// copilot), then those that list local models (ollama). A CliStatus holds, in
// this order: status ("not_installed", "needs_auth" or "ready"),
// binary_path (null when not installed), auth_hint (install hint, sign-in
// hint, or null when ready), expires_at (always null) and providers (sign-in
// kinds, or Ollama's model names). Nothing of the tools is changed; the one
// program run is the found Ollama program with the argument "list".
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_tools/tool_env.hpp"

namespace quenk::ai_tools {

struct CliStatus {
  std::string status;
  std::optional<std::string> binary_path;
  std::optional<std::string> auth_hint;
  std::vector<std::string> providers;

  nlohmann::ordered_json to_json() const;
};

// The status of a tool that needs a sign-in: not installed when its program
// is not on the extended search path; ready when one of the evidence paths
// (relative to the home folder, checked in order) is present; needs_auth
// otherwise and without a home folder (then with `no_home_hint` when given).
// `nonempty_evidence` also requires the evidence file to be larger than 0
// bytes. `providers` stays empty.
CliStatus cli_status_for(const std::string& program, const std::vector<std::string>& evidence,
                         const std::string& install_hint, const std::string& sign_in_hint, const ToolEnv& env,
                         bool nonempty_evidence = false, const std::optional<std::string>& no_home_hint = {});

// Fills `providers` of a ready tool (and of a local-model tool whatever its
// status): the sign-in kinds of its registry entry whose files are there,
// or the model names a local-model tool lists (by running the found
// program); nothing without a home folder or for a key the registry has no
// status entry for.
CliStatus detect_provider_extras(CliStatus status, const std::string& key, const ToolEnv& env);

// The whole report, keys in order.
nlohmann::ordered_json quenk_cli_status(const ToolEnv& env);

}  // namespace quenk::ai_tools
