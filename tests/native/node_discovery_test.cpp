/*
 * Checks how a usable Node.js binary is chosen among the places where version managers and
 * installers put one. Version names become number triples that sort the folders of one source,
 * node_candidates joins the sources in a fixed order, and find_node_binary runs the candidates to
 * compare their major versions, falling back to plain "node". An explicit path or a shipped
 * runtime is taken ahead of that comparison. Most tests fill temporary folders with fake
 * executables and pass them in through a Search, whose home, fixed paths and environment lookup
 * replace those of the machine.
 */
#include "app/node_discovery.hpp"

#include <gtest/gtest.h>

#include <map>

#include "startup_test_support.hpp"

namespace quenk::node {
namespace {

using testing::LogCapture;
using testing::TempDir;
using testing::write_fake_node;
using testing::write_file;
namespace fs = std::filesystem;

TEST(NodeDiscovery, ParseSemverTriple) {
  struct Case {
    const char* name;
    Triple expected;
  };
  // Leading v letters are skipped, missing or unreadable parts count as 0 and a fourth part is
  // dropped. A part one past the 32-bit maximum, 4294967296, becomes 0 without disturbing its
  // neighbours, while 4294967295 still fits.
  const Case cases[] = {
      {"v22.3.0", {22, 3, 0}},
      {"22.12", {22, 12, 0}},
      {"v18.20.4-rc", {18, 20, 4}},
      {"lts", {0, 0, 0}},
      {"vvv20.1.2", {20, 1, 2}},
      {"v1.2.3.4", {1, 2, 3}},
      {"v4294967296.1.1", {0, 1, 1}},
      {"v4294967295", {4294967295u, 0, 0}},
      {"", {0, 0, 0}},
      {"v22.x.7", {22, 0, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semver_triple(c.name), c.expected) << c.name;
}

TEST(NodeDiscovery, SortIsNewestFirstAndStable) {
  // Numbers are compared, not text, which puts 22.12 before 22.3. The two spellings of 22.12.0 are
  // equal and keep their input order, as do "system" and "lts", which both parse to zeros and so
  // go last.
  std::vector<std::string> names{"v20.11.0", "system", "v22.3.0", "lts", "v22.12.0", "22.12.0", "v8.0.0"};
  sort_node_versions(names);
  EXPECT_EQ(names, (std::vector<std::string>{"v22.12.0", "22.12.0", "v22.3.0", "v20.11.0", "v8.0.0", "system",
                                             "lts"}));
}

TEST(NodeDiscovery, ParseMajorVersionOutput) {
  struct Case {
    const char* output;
    std::optional<uint32_t> expected;
  };
  // Stricter than the triple parser: after outer spaces and leading v letters are dropped,
  // everything before the first dot has to be one number. So "22a" gives no version instead of 22,
  // and a value too large for 32 bits gives none instead of 0.
  const Case cases[] = {
      {"v22.11.0\n", 22},       {"v8", 8},
      {"  v20.1.0  ", 20},      {"+22.0.0", 22},
      {"vv23.1", 23},           {"", std::nullopt},
      {"v", std::nullopt},      {"node 22", std::nullopt},
      {"v22a.1", std::nullopt}, {"v99999999999.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_major_version(c.output), c.expected) << c.output;
}

TEST(NodeDiscovery, MajorVersionFromRealProcesses) {
  TempDir dir;
  struct Case {
    const char* script;
    std::optional<uint32_t> expected;
  };
  // Output counts only from a process that exits successfully in time, and error output is left
  // out of it. In the last row exec replaces the shell with sleep, so ending the started process
  // ends the sleeper too.
  const Case cases[] = {
      {"#!/bin/sh\necho v22.3.0\n", 22},
      {"#!/bin/sh\necho v18.19.1; echo noise >&2\n", 18},
      {"#!/bin/sh\necho v22.3.0\nexit 3\n", std::nullopt},          // unsuccessful exit
      {"#!/bin/sh\nprintf 'v\\377\\n'\n", std::nullopt},            // not UTF-8
      {"#!/bin/sh\n[ \"$1\" = --version ] && echo v24.0.0\n", 24},  // the single argument
      {"#!/bin/sh\nexec sleep 30\n", std::nullopt},                 // hangs: killed
  };
  int i = 0;
  for (const auto& c : cases) {
    const auto exe = dir / ("node" + std::to_string(i++));
    write_file(exe, c.script, true);
    // Half a second is ample for a script that echoes and keeps the 30-second sleeper from holding
    // up the test.
    EXPECT_EQ(node_major_version(exe.string(), std::chrono::milliseconds(500)), c.expected) << c.script;
  }
  // A program that cannot be started gives no version, just like one that fails.
  EXPECT_EQ(node_major_version((dir / "missing").string()), std::nullopt);
}

// A search over a temporary home with only the given fixed places.
Search search_in(const TempDir& home, std::vector<std::string> fixed = {},
                 std::map<std::string, std::string> env = {}) {
  // The executable's path stays unset, so no shipped runtime comes into play unless a test sets
  // it.
  Search s;
  s.home = home.path();
  s.fixed_paths = std::move(fixed);
  // Captures the map by copy because the Search outlives this function's parameters; a reference
  // would dangle. Unlisted names read as unset, whatever the real environment holds.
  s.getenv = [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  s.version_timeout = std::chrono::milliseconds(500);
  return s;
}

TEST(NodeDiscovery, NvmFoldersAreListedNewestFirstAndTheNewestIsPicked) {
  TempDir home;
  // The "system" folder gets a working node that reports v21.0.0, so its absence from the
  // candidates is due to its name and not to a broken binary.
  for (const char* v : {"v20.11.0", "v22.3.0", "v22.12.0", "system"}) {
    write_fake_node(home / ".nvm/versions/node" / v / "bin/node", v[0] == 'v' ? v : "v21.0.0");
  }
  Search s = search_in(home);
  const std::string base = (home / ".nvm/versions/node").string();
  EXPECT_EQ(node_candidates(s),
            (std::vector<std::string>{base + "/v22.12.0/bin/node", base + "/v22.3.0/bin/node",
                                      base + "/v20.11.0/bin/node"}));
  LogCapture logs;
  // Two candidates share major 22 and the first one listed wins, so picking the newest depends on
  // the folder sort as well as on the version check.
  EXPECT_EQ(find_node_binary(s), base + "/v22.12.0/bin/node");
  // Compares the whole log: the count, one line per candidate in search order, then the choice.
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                              "INFO find_node_binary: 3 candidate paths",
                              "INFO   candidate: " + base + "/v22.12.0/bin/node \u2192 v22",
                              "INFO   candidate: " + base + "/v22.3.0/bin/node \u2192 v22",
                              "INFO   candidate: " + base + "/v20.11.0/bin/node \u2192 v20",
                              "INFO find_node_binary: picking " + base + "/v22.12.0/bin/node (v22)",
                          }));
}

TEST(NodeDiscovery, CandidateRowsInOrder) {
  TempDir home;
  TempDir other;
  const fs::path h = home.path();
  std::vector<std::string> expected;
  // Creates a fake node and records its path as expected, so the order of the add calls below is
  // the order the search must produce.
  auto add = [&](const fs::path& p) {
    write_fake_node(p, "v22.0.0");
    expected.push_back(p.string());
  };
  add(h / ".nvm/versions/node/v22.0.0/bin/node");
  add(h / ".local/share/fnm/node-versions/v21.0.0/installation/bin/node");
  add(h / ".fnm/node-versions/v23.0.0/installation/bin/node");
  // Written without add, so it must not be listed. The Volta, asdf and mise rows show that those
  // sources do accept folder names without a v.
  write_fake_node(h / ".fnm/node-versions/23.0.0/installation/bin/node", "v23.0.0");  // v-names only
  add(h / ".volta/tools/image/node/22.1.0/bin/node");
  add(h / ".volta/bin/node");
  add(h / ".asdf/installs/nodejs/20.0.0/bin/node");
  add(h / ".asdf/shims/node");
  add(h / ".local/share/mise/installs/node/22.2.0/bin/node");
  add(h / ".local/share/rtx/installs/node/22.3.0/bin/node");
  add(other / "fixed-a");
  add(other / "fixed-b");
  add(other / "appdata/nvm/v22.4.0/node");
  add(other / "nvmhome/v22.5.0/node");
  add(other / "nvmlink/node");
  add(h / "scoop/apps/nodejs/current/node");
  add(h / "scoop/apps/nodejs22/current/node");
  add(other / "local/Programs/nodejs/node");
  // The missing fixed path sits between two existing ones: it must be dropped without changing
  // their order. The four variables supply the roots of the appdata, nvmhome, nvmlink and local
  // rows.
  Search s = search_in(
      home, {(other / "fixed-a").string(), (other / "missing").string(), (other / "fixed-b").string()},
      {{"APPDATA", (other / "appdata").string()},
       {"NVM_HOME", (other / "nvmhome").string()},
       {"NVM_SYMLINK", (other / "nvmlink").string()},
       {"LOCALAPPDATA", (other / "local").string()}});
  EXPECT_EQ(node_candidates(s), expected);
}

TEST(NodeDiscovery, SamePathTextIsListedOnce) {
  TempDir home;
  TempDir other;
  write_fake_node(other / "appdata/nvm/v22.1.0/node", "v22.1.0");
  // APPDATA leads to its nvm subfolder and NVM_HOME names that same folder, so two sources produce
  // an identical path, which must appear once.
  Search s = search_in(
      home, {}, {{"APPDATA", (other / "appdata").string()}, {"NVM_HOME", (other / "appdata/nvm").string()}});
  EXPECT_EQ(node_candidates(s), (std::vector<std::string>{(other / "appdata/nvm/v22.1.0/node").string()}));
}

TEST(NodeDiscovery, ChoiceTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> nodes;  // home-relative path, version ("" = hangs)
    std::optional<std::string> explicit_bin;                 // home-relative
    std::string expected;                                    // home-relative, or "node"
    std::string record;                                      // one log record expected
  };
  const std::string nvm22 = ".nvm/versions/node/v22.1.0/bin/node";
  const std::string fnm22 = ".local/share/fnm/node-versions/v22.9.0/installation/bin/node";
  const std::string fnm24 = ".local/share/fnm/node-versions/v24.0.0/installation/bin/node";
  const std::string volta18 = ".volta/bin/node";
  const std::string asdf_hang = ".asdf/shims/node";
  // Only majors compete: 22.1.0 from the earlier source beats 22.9.0 from a later one, but 24
  // beats both. An explicit executable wins even at v16 with a v22 installed, while an explicit
  // folder or missing path leaves the normal search in place.
  const Case cases[] = {
      {"earlier source wins a tie of majors",
       {{nvm22, "v22.1.0"}, {fnm22, "v22.9.0"}},
       {},
       nvm22,
       "INFO find_node_binary: picking {home}/" + nvm22 + " (v22)"},
      {"higher major wins",
       {{nvm22, "v22.1.0"}, {fnm24, "v24.0.0"}},
       {},
       fnm24,
       "INFO find_node_binary: picking {home}/" + fnm24 + " (v24)"},
      {"only older node is surfaced",
       {{volta18, "v18.19.0"}},
       {},
       volta18,
       "WARN find_node_binary: only older Node detected ({home}/" + volta18 + "); surfacing for error UX"},
      {"a hanging candidate is killed and passed over",
       {{volta18, "v18.0.0"}, {asdf_hang, ""}},
       {},
       volta18,
       "INFO   candidate: {home}/" + volta18 + " \u2192 v18"},
      {"nothing anywhere",
       {},
       {},
       "node",
       "WARN find_node_binary: no Node detected anywhere, falling back to PATH 'node'"},
      {"explicit executable",
       {{nvm22, "v22.1.0"}, {"custom/node", "v16.0.0"}},
       "custom/node",
       "custom/node",
       ""},
      {"explicit folder is ignored", {{nvm22, "v22.1.0"}}, ".nvm", nvm22, ""},
      {"explicit missing path is ignored", {{nvm22, "v22.1.0"}}, "nope/node", nvm22, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    for (const auto& [rel, version] : c.nodes) write_fake_node(home / rel, version);
    std::map<std::string, std::string> env;
    // Set just for rows that name an explicit path, so the others run with the variable absent and
    // not empty.
    if (c.explicit_bin) env["QUENK_NODE_BIN"] = (home / *c.explicit_bin).string();
    Search s = search_in(home, {}, env);
    LogCapture logs;
    auto found = find_node_binary(s);
    ASSERT_TRUE(found.has_value());
    // The fallback is the bare command name, to be resolved through PATH, so it is compared
    // without the home prefix.
    EXPECT_EQ(*found, c.expected == "node" ? "node" : (home / c.expected).string());
    if (!c.record.empty()) {
      std::string record = c.record;
      // The temporary home is known only at run time, so its path replaces the six characters of
      // {home} in the expected record.
      if (auto at = record.find("{home}"); at != std::string::npos)
        record.replace(at, 6, home.path().string());
      EXPECT_TRUE(logs.contains(record)) << record;
    }
  }
}

TEST(NodeDiscovery, NoHomeAndNoFixedPlacesFallsBackToPathNode) {
  // A default Search has no home and no fixed places, and this lookup reports every variable as
  // unset, which leaves no source to search.
  Search s;
  s.getenv = [](const char*) { return std::nullopt; };
  EXPECT_EQ(find_node_binary(s), "node");
}

TEST(NodeDiscovery, ShippedNodeComesBeforeInstallations) {
  struct Case {
    const char* shipped;  // relative to U (the executable's folder is U/bin)
  };
  // The folder layouts in which a runtime may lie next to the application, from a plain Resources
  // folder to the lib and share trees of an installed package.
  const Case cases[] = {{"Resources/node"},
                        {"bin/resources/node"},
                        {"lib/quenkdesk/node"},
                        {"share/com.quenkdesk.terminal/node"},
                        {"lib/Quenkdesk/resources/node"}};
  for (const auto& c : cases) {
    TempDir home;
    TempDir app;
    write_fake_node(home / ".nvm/versions/node/v24.0.0/bin/node", "v24.0.0");
    // The installed v24 would win a comparison by version, so finding the v10 shows that the
    // shipped runtime is taken for its place alone.
    write_fake_node(app / c.shipped, "v10.0.0");  // no version check
    Search s = search_in(home);
    // Only the path matters: its folder is app/bin, which makes app the root U. No file is created
    // there.
    s.exe = app / "bin/quenkdesk";
    LogCapture logs;
    EXPECT_EQ(find_node_binary(s), (app / c.shipped).string()) << c.shipped;
    // The candidate search logs its count and its choice, so an empty log shows that it was
    // skipped.
    EXPECT_TRUE(logs.lines().empty());
  }
}

TEST(NodeDiscovery, BuildTreeShipsNode22) {
  // Starts from the real process settings and then points the executable into the build tree, so
  // the runtime is looked for beside the application.
  Search s = Search::from_process();
  s.exe = fs::path(QUENK_BINARY_DIR) / "quenkdesk";
  auto found = find_node_binary(s);
  ASSERT_TRUE(found.has_value());
  // Some other result, such as an installed node or the fallback, says nothing about the shipped
  // runtime, so the test is skipped instead of failed.
  if (*found != (fs::path(QUENK_BINARY_DIR) / "resources/node").string()) {
    GTEST_SKIP() << "the shipped Node.js runtime is not installed in this tree";
  }
  // A real runtime may start slowly, hence ten seconds instead of the half second used for
  // scripts. No answer counts as 0 and fails the comparison.
  EXPECT_GE(node_major_version(*found, std::chrono::seconds(10)).value_or(0), 22u);
}

}  // namespace
}  // namespace quenk::node
