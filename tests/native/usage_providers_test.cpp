// The usage provider registry compiled into the program: it is the file
// under config/, each provider's fetch commands are registered, and the tray
// names each provider by its short name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command_list.hpp"
#include "app/usage_tray_model.hpp"
#include "config/config_data.hpp"

namespace {

using nlohmann::json;

json registry_file() {
  std::ifstream in(QUENK_SOURCE_DIR "/config/usage-providers.json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

TEST(UsageProviders, CompiledInTextIsTheFile) {
  EXPECT_EQ(json::parse(quenk::config_data::kUsageProvidersJson), registry_file());
}

TEST(UsageProviders, EveryProviderFetchCommandIsRegistered) {
  const auto table = quenk::commands::all_commands();
  int checked = 0;
  const json doc = registry_file();
  for (const auto& p : doc["providers"]) {
    for (const char* field : {"invokeUsage", "invokeAccount"}) {
      if (!p.contains(field) || !p[field].is_string()) continue;
      const std::string name = p[field].get<std::string>();
      EXPECT_NE(table->find(name), nullptr) << p["id"] << ": " << name;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(UsageProviders, TrayTitleUsesEachShortName) {
  const json doc = registry_file();
  for (const auto& p : doc["providers"]) {
    quenk::TrayProvider t;
    t.id = p["id"].get<std::string>();
    t.label = p["label"].get<std::string>();
    t.enabled = true;
    t.top_pct = 42;
    const std::string name = p.contains("short") ? p["short"].get<std::string>() : t.label;
    EXPECT_EQ(quenk::tray_title({t}), name + " 42%") << t.id;
  }
}

}  // namespace
