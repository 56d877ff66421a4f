// The include graph of src/: app on top; shell, pty_manager and ai_tools
// side by side on base; base at the bottom. Also: the headers that base and
// the application include carry no GTK or WebKit types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSrc = fs::path(QUENK_SOURCE_DIR) / "src";

// What each subsystem may include ("config" is the generated configuration).
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"base", {"base", "config"}},
    {"pty_manager", {"pty_manager", "base", "config"}},
    {"shell", {"shell", "base", "config"}},
    {"ai_tools", {"ai_tools", "base", "config"}},
    {"app", {"app", "shell", "pty_manager", "ai_tools", "base", "config"}},
};

struct Include {
  std::string path;  // as written
  bool system;       // <...>
};

std::vector<Include> includes_of(const fs::path& file) {
  static const std::regex line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  std::ifstream in(file);
  std::string text;
  std::smatch m;
  while (std::getline(in, text))
    if (std::regex_search(text, m, line)) out.push_back({m[2].str(), m[1].str() == "<"});
  return out;
}

std::vector<fs::path> sources_of(const std::string& subsystem) {
  std::vector<fs::path> out;
  if (!fs::exists(kSrc / subsystem)) return out;
  for (const auto& e : fs::recursive_directory_iterator(kSrc / subsystem)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".c"))
      out.push_back(e.path());
  }
  return out;
}

}  // namespace

TEST(Layering, EverySubsystemFolderIsKnown) {
  for (const auto& e : fs::directory_iterator(kSrc)) {
    if (e.is_directory()) {
      EXPECT_TRUE(kAllowed.count(e.path().filename().string())) << e.path();
    }
  }
}

TEST(Layering, NoIncludeRunsBackUpOrSideways) {
  int seen = 0;
  for (const auto& [subsystem, allowed] : kAllowed) {
    for (const auto& file : sources_of(subsystem)) {
      for (const auto& inc : includes_of(file)) {
        if (inc.system) continue;
        ++seen;
        const std::string top = inc.path.substr(0, inc.path.find('/'));
        EXPECT_NE(inc.path.find('/'), std::string::npos)
            << file << " includes " << inc.path << " without its folder";
        EXPECT_TRUE(allowed.count(top)) << fs::relative(file, kSrc) << " includes " << inc.path;
      }
    }
  }
  EXPECT_GT(seen, 100);  // the walk found the sources
}

TEST(Layering, HeadersSeenByBaseAndTheApplicationCarryNoToolkitTypes) {
  static const std::regex toolkit(R"(^(gtk|gdk|webkit2|jsc|libsoup)/)");
  // Every header reachable from base or app files through our own includes.
  std::set<std::string> pending, done;
  for (const char* subsystem : {"base", "app"})
    for (const auto& file : sources_of(subsystem))
      for (const auto& inc : includes_of(file))
        if (!inc.system) pending.insert(inc.path);
  while (!pending.empty()) {
    const std::string header = *pending.begin();
    pending.erase(pending.begin());
    if (!done.insert(header).second) continue;
    const fs::path file = kSrc / header;
    if (!fs::exists(file)) continue;  // generated
    for (const auto& inc : includes_of(file)) {
      if (inc.system) {
        EXPECT_FALSE(std::regex_search(inc.path, toolkit)) << header << " includes <" << inc.path << ">";
      } else {
        pending.insert(inc.path);
      }
    }
  }
  EXPECT_TRUE(done.count("shell/window_shell.hpp"));
}
