// Names of files the page saves into the Downloads folder.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "shell/downloads.hpp"

using quenk::shell::free_download_path;
using quenk::shell::safe_download_name;

// Checks how a suggested file name becomes a path for a saved file. One function reduces the
// suggestion to a plain name without folders, control characters or outer dots, and falls back to
// "download" when nothing is left. The other takes a name and adds a number until the path is
// free.
TEST(ShellDownloads, SafeNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quenkarena-arena-x-portrait.mp4", "quenkarena-arena-x-portrait.mp4"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.png", "c.png"},
      {"line\nbreak\t.md", "linebreak.md"},
      {"...", "download"},
      {"", "download"},
      {"trailing. ", "trailing"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(safe_download_name(in), want) << in;
  std::string long_name(199, 'a');
  // The two bytes of "é" are the 200th and 201st, so a cut at 200 would keep half of it.
  long_name.append("\xC3\xA9tail");
  const std::string cut = safe_download_name(long_name);
  EXPECT_EQ(cut, std::string(199, 'a')) << "cut before a split character";
}

TEST(ShellDownloads, FreePaths) {
  const std::vector<std::tuple<std::set<std::string>, std::string, std::string>> cases = {
      {{}, "a.mp4", "/d/a.mp4"},
      {{"/d/a.mp4"}, "a.mp4", "/d/a (2).mp4"},
      {{"/d/a.mp4", "/d/a (2).mp4"}, "a.mp4", "/d/a (3).mp4"},
      {{"/d/notes"}, "notes", "/d/notes (2)"},
      {{"/d/.x"}, ".x", "/d/.x (2)"},
      {{"/d/a.tar.gz"}, "a.tar.gz", "/d/a.tar (2).gz"},
  };
  for (const auto& [taken, name, want] : cases) {
    // The set stands in for the disk. Numbers start at 2 and go before the last extension; a
    // leading dot starts no extension.
    EXPECT_EQ(free_download_path("/d", name, [&](const std::string& p) { return taken.count(p) > 0; }), want)
        << name;
  }
}
