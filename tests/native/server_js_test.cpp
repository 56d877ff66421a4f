/*
 * Builds throwaway directory trees and checks which server script find_server_js picks for an
 * executable at a given path. A table of cases fixes the order of the candidates: the two override
 * paths, then the folders around the executable, then a development tree recognised by its
 * package.json. Two further tests pin how far up the development search climbs and that the real
 * build directory yields its own script. The inputs travel in a ServerSearch value, and the answer
 * is an optional path that is empty when nothing matches.
 */
#include <gtest/gtest.h>

#include "app/sidecar_launcher.hpp"
#include "startup_test_support.hpp"

namespace quenk::sidecar {
namespace {

using testing::TempDir;
using testing::write_file;

// Layout: <root>/opt/app/bin/quenkdesk is the executable (E = bin, U = app).
struct Case {
  const char* name;
  std::vector<std::string> files;                              // relative to the root
  std::vector<std::pair<std::string, std::string>> manifests;  // package.json path, content
  std::optional<std::string> server_env;                       // QUENK_SERVER_JS, relative to the root
  std::optional<std::string> resource_env;                     // APP_RESOURCE_DIR, relative to the root
  // nullopt means the search has to come back empty.
  std::optional<std::string> expected;                         // relative to the root
};

TEST(FindServerJs, SearchOrder) {
  const std::string ours = "{\"name\": \"quenkdesk\"}";
  // Where a case lists two files, both exist at once, so the result shows precedence and not mere
  // presence. For example, lib/Quenkdesk/resources/server.js beats lib/quenkdesk/server.bundle.js
  // although a bundle wins inside a single folder.
  const Case cases[] = {
      {"explicit override",
       {"x/custom.js", "opt/app/bin/resources/server.js"},
       {},
       "x/custom.js",
       {},
       "x/custom.js"},
      {"missing override falls through to the resource dir",
       {"res/server.js", "opt/app/bin/resources/server.js"},
       {},
       "x/missing.js",
       "res",
       "res/server.js"},
      {"resource dir prefers the bundle",
       {"res/server.js", "res/server.bundle.js"},
       {},
       {},
       "res",
       "res/server.bundle.js"},
      {"U/Resources before E/resources",
       {"opt/app/Resources/server.js", "opt/app/bin/resources/server.bundle.js"},
       {},
       {},
       {},
       "opt/app/Resources/server.js"},
      {"E/resources (the build tree)",
       {"opt/app/bin/resources/server.js"},
       {},
       {},
       {},
       "opt/app/bin/resources/server.js"},
      {"installed under lib/quenkdesk",
       {"opt/app/lib/quenkdesk/server.js", "opt/app/share/quenkdesk/server.js"},
       {},
       {},
       {},
       "opt/app/lib/quenkdesk/server.js"},
      {"product folder order wins over file name order",
       {"opt/app/lib/Quenkdesk/resources/server.js", "opt/app/lib/quenkdesk/server.bundle.js"},
       {},
       {},
       {},
       "opt/app/lib/Quenkdesk/resources/server.js"},
      {"identifier folder",
       {"opt/app/share/com.quenkdesk.terminal/server.bundle.js"},
       {},
       {},
       {},
       "opt/app/share/com.quenkdesk.terminal/server.bundle.js"},
      {"development tree",
       {"opt/dist/server.bundle.js", "opt/server.js"},
       {{"opt/package.json", ours}},
       {},
       {},
       "opt/dist/server.bundle.js"},
      {"development tree without the product name is skipped",
       {"opt/app/server.js", "server.js"},
       {{"opt/app/package.json", "{\"name\": \"other\"}"}, {"package.json", ours}},
       {},
       {},
       "server.js"},
      {"nothing found", {}, {{"opt/package.json", ours}}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, so a file left by one case cannot satisfy the next.
    TempDir root;
    write_file(root / "opt/app/bin/quenkdesk", "", true);
    for (const auto& f : c.files) write_file(root / f, "// script\n");
    for (const auto& [path, content] : c.manifests) write_file(root / path, content);
    ServerSearch search;
    search.exe = root / "opt/app/bin/quenkdesk";
    // An unset optional leaves the field at its default, which differs from a path that is set but
    // names no file, as x/missing.js does.
    if (c.server_env) search.quenk_server_js = (root / *c.server_env).string();
    if (c.resource_env) search.app_resource_dir = (root / *c.resource_env).string();
    auto found = find_server_js(search);
    if (c.expected) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, root / *c.expected);
    } else {
      // The streamed *found is evaluated only when the expectation fails, which is exactly when
      // there is a value to print.
      EXPECT_FALSE(found.has_value()) << *found;
    }
  }
}

TEST(FindServerJs, DevelopmentTreeSearchStopsAfterSixteenFolders) {
  TempDir root;
  write_file(root / "package.json", "{\"name\":\"quenkdesk\"}");
  write_file(root / "server.js", "// script\n");
  // The executable's folder is the first of the sixteen.
  std::filesystem::path at_limit = root.path();
  // Adds d0 to d14, fifteen levels. Counting at_limit as folder 1, the root is folder 16 and just
  // within reach; from beyond it would be folder 17.
  for (int i = 0; i < 15; ++i) at_limit /= "d" + std::to_string(i);
  std::filesystem::path beyond = at_limit / "deeper";
  for (const auto& folder : {at_limit, beyond}) {
    std::filesystem::create_directories(folder / "x");
  }
  ServerSearch near;
  near.exe = at_limit / "quenkdesk";  // E = at_limit: 16th folder up is root
  EXPECT_EQ(find_server_js(near), root / "server.js");
  ServerSearch far;
  far.exe = beyond / "quenkdesk";
  EXPECT_EQ(find_server_js(far), std::nullopt);
}

TEST(FindServerJs, RealBuildTreeFindsTheResourceLink) {
  ServerSearch search;
  search.exe = std::filesystem::path(QUENK_BINARY_DIR) / "quenkdesk";
  auto found = find_server_js(search);
  ASSERT_TRUE(found.has_value());
  // Paths compare by spelling, so the result must be named through the build directory; a link
  // resolved to its target would not match.
  EXPECT_EQ(*found, std::filesystem::path(QUENK_BINARY_DIR) / "resources" / "server.js");
}

}  // namespace
}  // namespace quenk::sidecar
