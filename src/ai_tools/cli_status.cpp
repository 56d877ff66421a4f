/*
 * Judges each tool from a program lookup and file metadata alone: no evidence file is opened, so
 * "ready" means a file is there, not that its sign-in still works. quenk_cli_status walks the
 * registry, gets a base status for each tool, passes it through detect_provider_extras and stores
 * the JSON form under the tool's key. The extras step relies on status and binary_path being
 * filled in already.
 */
#include "ai_tools/cli_status.hpp"

#include <sys/stat.h>

#include "ai_tools/model_list.hpp"
#include "ai_tools/program_search.hpp"
#include "ai_tools/vendor_registry.hpp"

namespace quenk::ai_tools {

namespace {

// Size of the file under the home folder, when its status can be read
// (symbolic links followed; any kind of file).
std::optional<long long> present(const ToolEnv& env, const std::string& rel) {
  struct stat st {};
  if (!env.home || ::stat((*env.home / rel).c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_size);
}

}  // namespace

nlohmann::ordered_json CliStatus::to_json() const {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // output.
  nlohmann::ordered_json j;
  j["status"] = status;
  j["binary_path"] = binary_path ? nlohmann::ordered_json(*binary_path) : nlohmann::ordered_json(nullptr);
  j["auth_hint"] = auth_hint ? nlohmann::ordered_json(*auth_hint) : nlohmann::ordered_json(nullptr);
  j["expires_at"] = nullptr;
  // Set explicitly so that a tool without providers gives [] and not null.
  j["providers"] = nlohmann::ordered_json::array();
  for (const auto& p : providers) j["providers"].push_back(p);
  return j;
}

CliStatus cli_status_for(const std::string& program, const std::vector<std::string>& evidence,
                         const std::string& install_hint, const std::string& sign_in_hint, const ToolEnv& env,
                         bool nonempty_evidence, const std::optional<std::string>& no_home_hint) {
  CliStatus s;
  s.binary_path = which_in_augmented_path(program, env);
  // Checked before the evidence, so sign-in files left behind by a removed program do not make it
  // ready.
  if (!s.binary_path) {
    s.status = "not_installed";
    s.auth_hint = install_hint;
    return s;
  }
  if (!env.home) {
    s.status = "needs_auth";
    s.auth_hint = no_home_hint.value_or(sign_in_hint);
    return s;
  }
  for (const auto& rel : evidence) {
    const auto size = present(env, rel);
    // An empty file still yields a size of 0, which counts as present. With nonempty_evidence it
    // is passed over and the next path is tried.
    if (size && (!nonempty_evidence || *size > 0)) {
      s.status = "ready";
      return s;
    }
  }
  s.status = "needs_auth";
  s.auth_hint = sign_in_hint;
  return s;
}

CliStatus detect_provider_extras(CliStatus s, const std::string& key, const ToolEnv& env) {
  const StatusTool* tool = status_tool(key);
  const bool local_models = tool && tool->local_models;
  // A local-model tool goes on whatever its status; other tools have kinds to look for only once
  // they are ready.
  if (s.status != "ready" && !local_models) return s;
  s.providers.clear();
  if (!env.home || !tool) return s;
  if (local_models) {
    // The program detection found, not a second lookup on the process's own
    // PATH: a desktop-launched app's short PATH would miss it.
    if (s.binary_path) s.providers = list_local_models(*s.binary_path, env.model_list_limit);
    return s;
  }
  for (const auto& k : tool->kinds) {
    const auto size = present(env, k.path);
    // No early exit: several kinds can be present at once. With a min_size of 10, a file of 9
    // bytes is skipped and one of 10 counts; 0 or less accepts even an empty file.
    if (size && (k.min_size <= 0 || *size >= k.min_size)) s.providers.push_back(k.kind);
  }
  return s;
}

nlohmann::ordered_json quenk_cli_status(const ToolEnv& env) {
  nlohmann::ordered_json report;
  for (const auto& tool : status_tools()) {
    CliStatus s;
    if (tool.local_models) {
      // No sign-in is involved here, so the lookup alone decides the status.
      s.binary_path = which_in_augmented_path(tool.program, env);
      s.status = s.binary_path ? "ready" : "not_installed";
      if (!s.binary_path) s.auth_hint = tool.install_hint;
    } else {
      s = cli_status_for(tool.program, tool.evidence, tool.install_hint, tool.sign_in_hint, env,
                         tool.nonempty_evidence, tool.no_home_hint);
    }
    report[tool.key] = detect_provider_extras(std::move(s), tool.key, env).to_json();
  }
  return report;
}

}  // namespace quenk::ai_tools
