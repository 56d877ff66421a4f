/*
 * Parses registry text into status tools and search folders. The functions ending in _from parse
 * whatever text they are given on each call, while status_tools keeps the compiled-in result, and
 * status_tool returns pointers into that kept vector.
 */
#include "ai_tools/vendor_registry.hpp"

#include <nlohmann/json.hpp>

#include "config/config_data.hpp"

namespace quenk::ai_tools {

namespace {

using json = nlohmann::json;

std::string text_or(const json& j, const char* name, const std::string& fallback = {}) {
  const auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

StatusTool tool_from(const std::string& key, const json& status) {
  StatusTool t;
  t.key = key;
  t.program = text_or(status, "program");
  t.install_hint = text_or(status, "install");
  t.sign_in_hint = text_or(status, "signIn");
  // An absent key leaves the optional empty; a present key that is not a string yields an empty
  // string instead.
  if (status.contains("noHome")) t.no_home_hint = text_or(status, "noHome");
  // Unlike text_or, value() uses its default only for an absent key and throws when the stored
  // type does not convert.
  t.nonempty_evidence = status.value("nonEmptyEvidence", false);
  t.local_models = status.value("localModels", false);
  for (const auto& e : status.value("evidence", json::array())) t.evidence.push_back(e.get<std::string>());
  for (const auto& k : status.value("kinds", json::array())) {
    t.kinds.push_back({text_or(k, "path"), text_or(k, "kind"), k.value("minSize", 0LL)});
  }
  return t;
}

}  // namespace

std::string_view vendor_registry_json() { return config_data::kVendorsJson; }

std::vector<std::string> home_search_folders_from(std::string_view registry_json) {
  const json doc = json::parse(registry_json);
  std::vector<std::string> out;
  for (const auto& f : doc.value("homeSearchFolders", json::array())) out.push_back(f.get<std::string>());
  return out;
}

std::vector<StatusTool> status_tools_from(std::string_view registry_json) {
  const json doc = json::parse(registry_json);
  std::vector<StatusTool> sign_in;
  // Two lists keep the registry's order within each group: local A, sign-in B, local C comes out
  // as B, A, C.
  std::vector<StatusTool> local;
  for (const auto& v : doc.at("vendors")) {
    const auto it = v.find("status");
    if (it == v.end() || !it->is_object()) continue;
    StatusTool t = tool_from(v.at("key").get<std::string>(), *it);
    (t.local_models ? local : sign_in).push_back(std::move(t));
  }
  for (auto& t : local) sign_in.push_back(std::move(t));
  return sign_in;
}

const std::vector<StatusTool>& status_tools() {
  // If parsing throws, the static stays uninitialised and the next call parses again.
  static const std::vector<StatusTool> tools = status_tools_from(vendor_registry_json());
  return tools;
}

const StatusTool* status_tool(std::string_view key) {
  for (const auto& t : status_tools()) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

}  // namespace quenk::ai_tools
