// The desktop utilities' own rules: window labels from outside text, strict
// Base64, PNG only, and the screenshot tool table with its choice of tool,
// run against stand-in tools on PATH in a home folder whose path holds a
// space and a quote.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/png_image.hpp"
#include "app/desktop/screenshot.hpp"
#include "app/desktop/strict_base64.hpp"
#include "shell/window_label.hpp"
#include "startup_test_support.hpp"

namespace fs = std::filesystem;
using quenk::testing::read_file;
using quenk::testing::TempDir;
using quenk::testing::write_file;

namespace {

// Counts characters, not bytes: the two bytes of "\xc3\xa9" give one dash and the space another,
// hence "--x", while a four-byte emoji also gives one. A stray byte that is not valid UTF-8 counts
// as one character.
TEST(WindowLabel, KeepsAsciiLettersDigitsAndUnderscoreOneDashPerOtherCharacter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a1b2-c3", "a1b2-c3"},
      {"\xc3\xa9 x", "--x"},
      {"Tab_9", "Tab_9"},
      {"\xf0\x9f\x98\x80!", "--"},
      {"a/b:c", "a-b-c"},
      {"", ""},
      {"\xff"
       "a",
       "-a"},
      {"\xe2\x80\x94", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(quenk::shell::sanitize_label(c.in), c.out) << c.in;
}

TEST(StrictBase64, AcceptsOnlyPaddedStandardText) {
  using quenk::desktop::base64_decode;
  using quenk::desktop::base64_encode;
  // Lengths one to three cover both forms of padding and none. The last value needs its explicit
  // length, because it begins with a zero byte that would end a plain C string at once.
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                   std::string("\0\xff\x10\x80", 4)}) {
    auto back = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(back.bytes) << back.error;
    EXPECT_EQ(*back.bytes, bytes);
  }
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  // "Zm9=" has the right shape but is refused for its spare bits: "9" is 61, binary 111101, and
  // the last two bits belong to no byte. In the valid "Zm8=" the "8" is 60, binary 111100, which
  // leaves them zero.
  for (const char* bad : {"Zm8", "Zm8=\n", " Zm8=", "data:image/png;base64,Zm8=", "Zm=8",
                          "Zm9v-A==", "Zm9=", "Z===", "Zm9v\n"}) {
    auto r = base64_decode(bad);
    EXPECT_FALSE(r.bytes) << bad;
    EXPECT_FALSE(r.error.empty()) << bad;
  }
}

TEST(PngImage, DecodesPngToRgbaAndRefusesOtherFormats) {
  quenk::shell::RgbaImage image;
  image.width = 3;
  image.height = 2;
  // Six pixels of four bytes, with alpha values from 0 to 255. The transparent pixel 16, 17, 18
  // must keep its colour, so a codec that premultiplies or drops hidden colour would fail the
  // round trip.
  image.rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255, 16, 17, 18, 0, 19, 20, 21, 128};
  auto png = quenk::desktop::encode_png(image);
  ASSERT_TRUE(png.bytes) << png.error;
  auto back = quenk::desktop::decode_png(*png.bytes);
  ASSERT_TRUE(back.image) << back.error;
  EXPECT_EQ(back.image->width, 3);
  EXPECT_EQ(back.image->height, 2);
  EXPECT_EQ(back.image->rgba, image.rgba);

  const std::string jpeg_start("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01", 12);
  // The 40-byte piece has a valid PNG signature and header, 33 bytes together, but breaks off
  // inside the next chunk, so checking the signature alone is not enough to refuse it.
  for (const std::string& bad :
       {jpeg_start, std::string("GIF89a...."), png.bytes->substr(0, 40), std::string()}) {
    auto r = quenk::desktop::decode_png(bad);
    EXPECT_FALSE(r.image);
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(ScreenshotTools, TableOrderAndOutputPathFilling) {
  auto tools = quenk::desktop::screenshot_tools();
  std::vector<std::string> probes;
  for (const auto& t : tools) probes.emplace_back(t.probe);
  // The order is the order of preference, and the checks below pick tools by index: 0 is
  // flameshot, 1 grim, 5 spectacle.
  EXPECT_EQ(probes, (std::vector<std::string>{"flameshot", "grim", "maim", "scrot", "gnome-screenshot",
                                              "spectacle"}));
  const std::string out = "/home/o'brien/my shots/quenk-1.png";
  EXPECT_EQ(quenk::desktop::fill_out_placeholder(tools[0], out),
            (std::vector<std::string>{"gui", "--raw", "--path", out}));
  // grim runs through a shell command, so here the path is quoted and its apostrophe becomes '\''.
  // The other two tools get the path as an argument of its own, where added quotes would become
  // part of the file name.
  EXPECT_EQ(
      quenk::desktop::fill_out_placeholder(tools[1], out),
      (std::vector<std::string>{"-c", "grim -g \"$(slurp)\" '/home/o'\\''brien/my shots/quenk-1.png'"}));
  EXPECT_EQ(quenk::desktop::fill_out_placeholder(tools[5], out),
            (std::vector<std::string>{"-r", "-b", "-n", "-o", out}));
}

// Runs the screenshot in a fresh home with only the given stand-in tools
// (and the programs they need) on PATH.
class Screenshot : public ::testing::Test {
 protected:
  Screenshot() {
    home_ = dir_ / "my home's folder";
    bin_ = dir_ / "bin";
    fs::create_directories(home_);
    fs::create_directories(bin_);
    // PATH will hold nothing but this folder, which hides screenshot tools installed on the
    // machine; the helpers must then be linked in by hand. The break matters where both folders
    // have the program, since creating the same link twice would throw.
    for (const char* p : {"which", "sh", "cp", "touch", "cat"}) {
      for (const char* d : {"/usr/bin/", "/bin/"}) {
        if (fs::exists(std::string(d) + p)) {
          fs::create_symlink(std::string(d) + p, bin_ / p);
          break;
        }
      }
    }
    write_file(dir_ / "fixture.png", "\x89PNG fixture bytes");
    // Remembers an unset HOME as such, so that the destructor can unset it again instead of
    // leaving it empty.
    old_home_ = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    old_path_ = std::getenv("PATH");
    setenv("HOME", home_.c_str(), 1);
    setenv("PATH", bin_.c_str(), 1);
  }
  // The environment belongs to the whole test process, so later tests would otherwise look for
  // home and programs in a deleted folder.
  ~Screenshot() override {
    if (old_home_)
      setenv("HOME", old_home_->c_str(), 1);
    else
      unsetenv("HOME");
    setenv("PATH", old_path_.c_str(), 1);
  }
  // Installs a script that first adds its arguments to the "ran" file as one line, then runs the
  // body. A call without arguments still leaves an empty line.
  void tool(const char* name, const std::string& body) {
    write_file(bin_ / name, "#!/bin/sh\necho \"$@\" >> '" + (dir_ / "ran").string() + "'\n" + body, true);
  }
  std::string ran() const { return fs::exists(dir_ / "ran") ? read_file(dir_ / "ran") : ""; }
  fs::path folder() const { return home_ / ".quenkdesk" / "screenshots"; }

  TempDir dir_;
  fs::path home_, bin_;
  std::optional<std::string> old_home_;
  std::string old_path_;
};

TEST_F(Screenshot, TheFirstInstalledToolIsTheOnlyOneRun) {
  tool("scrot", "exit 0\n");
  // maim is called as "-s <path>", so $2 is where the picture has to go. It precedes scrot in the
  // table, although it is installed second here.
  tool("maim", "cp '" + (dir_ / "fixture.png").string() + "' \"$2\"\n");
  auto r = quenk::desktop::capture_interactive_screenshot();
  ASSERT_TRUE(r.file) << (r.error ? r.error->message : "");
  EXPECT_EQ(r.file->filename.rfind("quenk-", 0), 0u);
  EXPECT_EQ(r.file->filepath, (folder() / r.file->filename).string());
  EXPECT_EQ(read_file(r.file->filepath), "\x89PNG fixture bytes");
  EXPECT_EQ(r.file->size, std::string("\x89PNG fixture bytes").size());
  // A single line proves one run in total: scrot would have added its own.
  EXPECT_EQ(ran(), "-s " + r.file->filepath + "\n");
}

TEST_F(Screenshot, AToolThatCannotStartFailsWithoutTryingTheNext) {
  // The file is found on PATH, but starting it fails because its interpreter does not exist. That
  // separates "installed but broken" from "not installed".
  write_file(bin_ / "maim", "#!/nonexistent/interpreter\n", true);
  tool("scrot", "exit 0\n");
  auto r = quenk::desktop::capture_interactive_screenshot();
  EXPECT_FALSE(r.file);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, quenk::base::ErrorCode::io);
  EXPECT_EQ(r.error->message.rfind("maim failed: ", 0), 0u) << *r.error;
  EXPECT_GT(r.error->message.size(), std::string("maim failed: ").size());
  EXPECT_EQ(ran(), "");
}

TEST_F(Screenshot, GrimGetsTheQuotedPathThroughTheShell) {
  tool("slurp", "echo '0,0 10x10'\n");
  tool("grim", "cp '" + (dir_ / "fixture.png").string() + "' \"$3\"\n");
  auto r = quenk::desktop::capture_interactive_screenshot();
  ASSERT_TRUE(r.file) << (r.error ? r.error->message : "");
  EXPECT_TRUE(fs::exists(folder() / r.file->filename));
  // slurp runs first, inside grim's command line and without arguments, which leaves the empty
  // first line. Its output stays one argument despite the space, so the path is grim's third, the
  // $3 used above.
  EXPECT_EQ(ran(), "\n-g 0,0 10x10 " + r.file->filepath + "\n");
}

TEST_F(Screenshot, NothingCapturedGivesNothingAndAnEmptyFileIsRemoved) {
  struct Case {
    const char* body;
  } cases[] = {{"exit 0\n"}, {"touch \"$2\"\n"}, {"cp '%s' \"$2\"; exit 1\n"}};
  for (const auto& c : cases) {
    std::string body = c.body;
    if (auto at = body.find("%s"); at != std::string::npos)
      body.replace(at, 2, (dir_ / "fixture.png").string());
    tool("maim", body);
    auto r = quenk::desktop::capture_interactive_screenshot();
    EXPECT_FALSE(r.file) << c.body;
    EXPECT_EQ(r.error, std::nullopt) << c.body;
  }
  // The failed tool's file stays; the empty one is gone.
  size_t files = 0;
  // An empty file adds 100 and a filled one adds 1, so a sum of 1 means exactly one filled file
  // and no empty ones.
  for (const auto& e : fs::directory_iterator(folder())) files += fs::file_size(e.path()) > 0 ? 1 : 100;
  EXPECT_EQ(files, 1u);
}

TEST_F(Screenshot, WithoutAnyToolTheMessageNamesThemAll) {
  auto r = quenk::desktop::capture_interactive_screenshot();
  // The text names scrot last while the table tries it fourth, so joining the table's names in
  // order would not produce it.
  EXPECT_EQ(r.error, (quenk::base::Error{quenk::base::ErrorCode::unavailable,
                                         "No screenshot tool found. Install one: flameshot · grim+slurp · "
                                         "maim · gnome-screenshot · spectacle · "
                                         "scrot"}));
}

}  // namespace
