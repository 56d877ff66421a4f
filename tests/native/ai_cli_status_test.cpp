// AI CLI status against the fixture table shared with the sidecar's tests,
// the search path on its own, and the model listing's parser and limits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ai_tools/cli_status.hpp"
#include "ai_tools/model_list.hpp"
#include "ai_tools/program_search.hpp"
#include "ai_tools_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace quenk::testing;
using namespace quenk::ai_tools;
using namespace std::chrono_literals;

ordered_json load_table() {
  std::ifstream in(QUENK_SOURCE_DIR "/tests/fixtures/cli-status/cases.json");
  return ordered_json::parse(in);
}

std::string with_root(std::string text, const fs::path& root) {
  const std::string token = "$ROOT";
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    text.replace(at, token.size(), root.string());
  }
  return text;
}

// Builds a case's folder tree under `root`; returns the ToolEnv it describes.
ToolEnv build_case(const ordered_json& table, const ordered_json& c, const fs::path& root) {
  const auto part = [&c](const char* key) { return c.contains(key) ? c[key] : ordered_json::object(); };
  const ordered_json files = part("files"), executables = part("executables"), links = part("links");
  const ordered_json dirs = c.contains("dirs") ? c["dirs"] : ordered_json::array();
  for (const auto& [rel, bytes] : files.items()) write_file(root / rel, bytes.get<std::string>());
  for (const auto& [rel, bytes] : executables.items()) write_file(root / rel, bytes.get<std::string>(), true);
  for (const auto& rel : dirs) fs::create_directories(root / rel.get<std::string>());
  for (const auto& [rel, target] : links.items()) {
    fs::create_directories((root / rel).parent_path());
    fs::create_symlink(target.get<std::string>(), root / rel);
  }
  std::map<std::string, std::string> vars;
  if (c["path"].is_array()) {
    std::string path;
    bool first = true;
    for (const auto& entry : c["path"]) {
      const std::string rel = entry.get<std::string>();
      path += (first ? "" : ":") + (rel.empty() ? std::string() : (root / rel).string());
      first = false;
    }
    vars["PATH"] = path;
  }
  std::optional<fs::path> home;
  if (c.value("home", true)) {
    home = root / "home";
    fs::create_directories(*home);
  }
  ToolEnv env = fixture_env(home, vars);
  for (const auto& rel : table["fixedFolders"])
    env.fixed_search_dirs.push_back((root / rel.get<std::string>()).string());
  env.model_list_limit = std::chrono::milliseconds(c.value("modelListLimitMs", 5000));
  return env;
}

std::string expected_report(const ordered_json& table, const ordered_json& c, const fs::path& root) {
  ordered_json report = table["notInstalled"];
  for (const auto& [key, status] : c["expect"].items()) report[key] = status;
  return with_root(report.dump(2, ' ', false), root);
}

TEST(CliStatus, SharedFixtureTable) {
  const ordered_json table = load_table();
  for (const auto& c : table["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    TempDir root;
    const ToolEnv env = build_case(table, c, root.path());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(quenk_cli_status(env).dump(2, ' ', false), expected_report(table, c, root.path()));
    // A listing that hangs is given up on instead of being waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  }
}

TEST(CliStatus, PathThatIsNotUtf8IsIgnoredAsAWhole) {
  TempDir root;
  write_file(root / "bin/claude", "");
  write_file(root / "fixed/claude", "");
  ToolEnv env = fixture_env(root / "home", {{"PATH", (root / "bin").string() + ":/\xff"}});
  EXPECT_EQ(which_in_augmented_path("claude", env), std::nullopt);
  env.fixed_search_dirs = {(root / "fixed").string()};
  EXPECT_EQ(which_in_augmented_path("claude", env), (root / "fixed/claude").string());
}

TEST(CliStatus, AugmentedSearchPathText) {
  const std::vector<std::string> fixed{"/opt/homebrew/bin", "/usr/local/bin", "/opt/homebrew/opt/node/bin"};
  struct Case {
    std::optional<std::string> path;
    std::optional<fs::path> home;
    std::string expected;
  } cases[] = {
      {std::nullopt, std::nullopt, ":/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin"},
      {"", std::nullopt, ":/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin"},
      {"/usr/bin:/usr/local/bin", std::nullopt,
       "/usr/bin:/usr/local/bin:/opt/homebrew/bin:/opt/homebrew/opt/node/bin"},
      {"/usr/local/bin/:/bin", std::nullopt,  // a trailing slash makes another component
       "/usr/local/bin/:/bin:/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin"},
      {"/bin", fs::path("/h"),
       "/bin:/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin:/h/.local/bin:/h/.opencode/bin:/h/"
       ".cargo/bin:"
       "/h/.npm-global/bin"},
      {"/h/.cargo/bin", fs::path("/h"),
       "/h/.cargo/bin:/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin:/h/.local/bin:/h/.opencode/"
       "bin:"
       "/h/.npm-global/bin"},
      {"/bin", fs::path("/h\xff"), "/bin:/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/opt/node/bin"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.path) vars["PATH"] = *c.path;
    ToolEnv env = fixture_env(c.home, vars);
    env.fixed_search_dirs = fixed;
    EXPECT_EQ(augmented_search_path(env), c.expected) << c.path.value_or("(unset)");
  }
}

TEST(CliStatus, ExecutePermissionPlaysNoPart) {
  TempDir root;
  write_file(root / "bin/claude", "");
  fs::permissions(root / "bin/claude", fs::perms::owner_read);
  ToolEnv env = fixture_env(root / "home", {{"PATH", (root / "bin").string()}});
  EXPECT_EQ(which_in_augmented_path("claude", env), (root / "bin/claude").string());
}

TEST(ModelList, ParserTable) {
  const struct {
    std::string output;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"NAME ID SIZE\n", {}},
      {"NAME ID SIZE", {}},
      {"NAME\na:1 x\nb:2\ty\n", {"a:1", "b:2"}},
      {"NAME\r\na:1 x\r\n\r\n \t \r\n  c:3 z", {"a:1", "c:3"}},
      {"a:1 first line is always the heading\nb:2\n", {"b:2"}},
      {"NAME\nmod\xff"
       "el\n",
       {}},
      {"NAME\nmodèle:latest 1\n", {"modèle:latest"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_model_list(c.output), c.names) << c.output;
}

TEST(ModelList, ProgramThatCannotStartGivesNothing) {
  TempDir root;
  write_file(root / "ollama", "not a program");  // no execute permission
  EXPECT_TRUE(list_local_models((root / "ollama").string(), 2s).empty());
  EXPECT_TRUE(list_local_models((root / "missing").string(), 2s).empty());
}

// A listing that never ends is killed with everything it started: no
// process of its group survives the call.
TEST(ModelList, HangingListingIsKilledWithItsChildren) {
  TempDir root;
  const fs::path marker = root / "child.pid";
  write_file(root / "ollama", "#!/bin/sh\n/bin/sleep 60 &\necho $! > '" + marker.string() + "'\nwait\n",
             true);
  EXPECT_TRUE(list_local_models((root / "ollama").string(), 500ms).empty());
  const pid_t child = std::atoi(read_file(marker).c_str());
  ASSERT_GT(child, 0);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the listing's child " << child << " is still running";
}

}  // namespace
