// The vendor registry compiled into the program: it is the file under
// config/, the CLI status report has a key for each vendor with a status
// entry, and a vendor added to the registry is checked like the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ai_tools/cli_status.hpp"
#include "ai_tools/program_search.hpp"
#include "ai_tools/vendor_registry.hpp"
#include "ai_tools_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quenk::testing;
using namespace quenk::ai_tools;

// Compares what the registry functions return with config/vendors.json, read from the source tree
// at run time. The expected lists are built from that file, so a new vendor there needs no edit
// here. The last test instead passes a changed copy to status_tools_from, to follow one known
// entry through parsing. Order counts throughout: sign-in tools come first and local-model tools
// after them, each group in file order.
std::string registry_file() {
  std::ifstream in(QUENK_SOURCE_DIR "/config/vendors.json");
  std::stringstream text;
  // A file that cannot be opened leaves the text empty; json::parse then throws and the calling
  // test fails.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> keys_of(const std::vector<StatusTool>& tools) {
  std::vector<std::string> keys;
  for (const auto& t : tools) keys.push_back(t.key);
  return keys;
}

TEST(VendorRegistry, CompiledInTextIsTheFile) {
  // Parsed values are compared, so spacing and key order may differ.
  EXPECT_EQ(json::parse(vendor_registry_json()), json::parse(registry_file()));
}

TEST(VendorRegistry, HomeSearchFoldersAreTheRegistrys) {
  const json doc = json::parse(registry_file());
  std::vector<std::string> listed;
  for (const auto& f : doc["homeSearchFolders"]) listed.push_back(f.get<std::string>());
  // Two empty lists would be equal, so the check below needs at least one folder to mean anything.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(home_search_dirs(), listed);
}

TEST(VendorRegistry, ReportHasEveryVendorWithAStatusEntry) {
  const json doc = json::parse(registry_file());
  std::vector<std::string> sign_in;
  std::vector<std::string> local;
  for (const auto& v : doc["vendors"]) {
    if (!v.contains("status")) continue;
    (v["status"].value("localModels", false) ? local : sign_in).push_back(v["key"].get<std::string>());
  }
  // File order A, local B, C becomes A, C, B.
  sign_in.insert(sign_in.end(), local.begin(), local.end());
  ASSERT_FALSE(sign_in.empty());
  EXPECT_EQ(keys_of(status_tools()), sign_in);

  TempDir root;
  // There is no home, and PATH names a folder that was not created, so the report must have its
  // keys even when no program is found.
  const ToolEnv env = fixture_env(std::nullopt, {{"PATH", (root.path() / "bin").string()}});
  std::vector<std::string> reported;
  const auto report = quenk_cli_status(env);
  for (const auto& [key, value] : report.items()) reported.push_back(key);
  // Comparing vectors checks the order of the report's keys as well as their presence.
  EXPECT_EQ(reported, sign_in);
}

TEST(VendorRegistry, AddedVendorIsCheckedFromItsEntry) {
  json doc = json::parse(registry_file());
  // Appended behind every vendor in the file, so any local-model entry stands before it here but
  // must come after it in the result.
  doc["vendors"].push_back(
      {{"key", "zeta"},
       {"label", "Zeta"},
       {"status",
        {{"program", "zeta"},
         {"evidence", {".zeta/auth.json"}},
         {"install", "Install Zeta."},
         {"signIn", "Run `zeta login`."},
         {"kinds", {{{"path", ".zeta/auth.json"}, {"kind", "zeta-login"}, {"minSize", 2}}}}}}});
  const auto tools = status_tools_from(doc.dump());
  auto keys = keys_of(tools);
  ASSERT_GE(keys.size(), 2u);
  // After every other sign-in tool, before the local-model ones.
  const auto at = std::find(keys.begin(), keys.end(), "zeta");
  ASSERT_NE(at, keys.end());
  // keys_of keeps the order of tools, so a position in keys is also an index into tools.
  const StatusTool& zeta = tools[static_cast<size_t>(at - keys.begin())];
  EXPECT_EQ(zeta.program, "zeta");
  EXPECT_EQ(zeta.sign_in_hint, "Run `zeta login`.");
  ASSERT_EQ(zeta.kinds.size(), 1u);
  EXPECT_EQ(zeta.kinds[0].min_size, 2);
  EXPECT_TRUE(std::all_of(at + 1, keys.end(), [&](const std::string& k) {
    return tools[static_cast<size_t>(std::find(keys.begin(), keys.end(), k) - keys.begin())].local_models;
  }));
}

}  // namespace
