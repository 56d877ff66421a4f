// Window-shell rules without a display: trusted pages, navigation policy,
// the file scheme's paths and byte ranges, shell.open's accepted targets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/external_open.hpp"
#include "shell/file_drop.hpp"
#include "shell/file_scheme.hpp"
#include "shell/origin.hpp"

using namespace quenk::shell;

// Runs the window shell's decisions as plain functions on strings, mostly from tables of input and
// expected answer. The origin rules decide which pages count as the app's own, where a navigation
// may go and what may stay in the main frame. They depend on the sidecar port, which is shared
// state that has to be set before they are asked. The file scheme tests follow a request from URI
// to path, to the folders it may read, to content type and byte range. The last tests cover
// targets handed to the desktop and files dropped on the window.
TEST(ShellOrigin, TrustedPagesAreTheAppSchemeAndOurSidecarsExactOrigin) {
  set_sidecar_port(3030);
  // Scheme, host and port all have to match. With the port set to 3030, a URI with port 3050, no
  // port, https or the name localhost is refused, and so is a longer host that merely begins with
  // 127.0.0.1.
  struct Case {
    const char* uri;
    bool trusted;
  } cases[] = {
      {"quenkapp://localhost/index.html", true},
      {"quenkapp://localhost/", true},
      {"http://127.0.0.1:3030/", true},
      {"http://127.0.0.1:3030/?solo=x", true},
      {"http://127.0.0.1:3050/?solo=x", false},
      {"http://127.0.0.1/", false},
      {"http://localhost:3030/", false},
      {"http://LOCALHOST:9/", false},
      {"quenkapp://localhost:8080/", false},
      {"https://127.0.0.1:3030/", false},
      {"http://127.0.0.2:3030/", false},
      {"http://localhost.evil.com:3030/", false},
      {"http://127.0.0.1.nip.io/", false},
      {"quenkapp://evil/index.html", false},
      {"quenkfile://localhost/%2Fetc%2Fpasswd", false},
      {"data:text/html;base64,AAAA", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_trusted_page_uri(c.uri), c.trusted) << c.uri;
}

TEST(ShellOrigin, OriginOfDropsDefaultPortsAndPaths) {
  EXPECT_EQ(origin_of("http://127.0.0.1:3030/a/b?c"), "http://127.0.0.1:3030");
  // The host is lowered and port 80 is dropped for http, so different spellings of one origin
  // compare equal.
  EXPECT_EQ(origin_of("http://Example.com:80/x"), "http://example.com");
  EXPECT_EQ(origin_of("https://example.com:443/"), "https://example.com");
  EXPECT_EQ(origin_of("quenkapp://localhost/index.html"), "quenkapp://localhost");
  // A data URL has no host, and its origin is the empty string.
  EXPECT_EQ(origin_of("data:text/html,hi"), "");
}

// Judged on where a navigation goes, whatever page it leaves: a table of the
// ways a page (or a frame in it) can try to take the main window elsewhere.
TEST(ShellOrigin, NavigationPolicy) {
  set_sidecar_port(3030);
  const char* home = "http://127.0.0.1:3030/";
  // The notice and diagnostics pages are data URLs, so a window with one of them as its home has
  // no web origin of its own to compare a target with.
  const char* notice = "data:text/html,%3Cp%3Estarting%3C%2Fp%3E";
  const char* diag = "data:text/html;base64,PGgxPmhpPC9oMT4=";
  // Each row gives the kind of view, its home page, the target and whether a new window was asked
  // for. In the main window, foreign web and mail links go outside, while file, ftp and javascript
  // targets are blocked. A request for a new window is never answered with allow, even for our own
  // origin. A web pane may browse other sites but can't reach files or the app scheme.
  struct Case {
    const char* name;
    bool pane;
    const char* home;
    const char* target;
    bool new_window;
    NavDecision want;
  } cases[] = {
      {"same page", false, home, "http://127.0.0.1:3030/", false, NavDecision::allow},
      {"same origin, other path", false, home, "http://127.0.0.1:3030/?solo=1#x", false, NavDecision::allow},
      {"other port is another origin", false, home, "http://127.0.0.1:3031/", false,
       NavDecision::open_external},
      {"localhost is another origin", false, home, "http://localhost:3030/", false,
       NavDecision::open_external},
      {"form post to a local server", false, home, "http://127.0.0.1:8000/login", false,
       NavDecision::open_external},
      {"https on our port", false, home, "https://127.0.0.1:3030/", false, NavDecision::open_external},
      {"embedded page is ours", false, home, "quenkapp://localhost/index.html", false, NavDecision::allow},
      {"file scheme is no page", false, home, "quenkfile://localhost/%2Ftmp%2Fx.html", false,
       NavDecision::block},
      {"frame document made in the page", false, home, "about:srcdoc", false, NavDecision::allow},
      {"blank frame", false, home, "about:blank", false, NavDecision::allow},
      {"data frame", false, home, "data:text/html,<b>x</b>", false, NavDecision::allow},
      {"blob of the page", false, home, "blob:http://127.0.0.1:3030/0b7c", false, NavDecision::allow},
      {"ftp is blocked", false, home, "ftp://127.0.0.1/", false, NavDecision::block},
      {"notice page goes to the sidecar", false, notice, "http://127.0.0.1:3030/", false, NavDecision::allow},
      {"notice page goes nowhere else", false, notice, "http://127.0.0.1:4000/", false,
       NavDecision::open_external},
      {"web link leaves", false, home, "https://example.com/", false, NavDecision::open_external},
      {"mail link leaves", false, home, "mailto:a@b.c", false, NavDecision::open_external},
      {"file url is blocked", false, home, "file:///etc/passwd", false, NavDecision::block},
      {"javascript url is blocked", false, home, "javascript:alert(1)", false, NavDecision::block},
      {"diagnostics page reloads", false, diag, diag, false, NavDecision::allow},
      {"diagnostics page cannot go elsewhere", false, diag, "data:text/html,<b>x</b>", false,
       NavDecision::block},
      {"diagnostics link opens outside", false, diag, "https://nodejs.org/en/download", true,
       NavDecision::open_external},
      {"new window never opens inside", false, home, "http://127.0.0.1:3030/?solo=1", true,
       NavDecision::open_external},
      {"new window with a file url", false, home, "file:///etc/passwd", true, NavDecision::block},
      {"web pane browses", true, "https://example.com/imagine", "https://other.example/", false,
       NavDecision::allow},
      {"web pane cannot open files", true, "https://example.com/", "file:///etc/passwd", false,
       NavDecision::block},
      {"web pane cannot reach the app scheme", true, "https://example.com/", "quenkapp://localhost/", false,
       NavDecision::block},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(c.pane, c.home, c.target, c.new_window), c.want) << c.name;
}

// What the main frame may show once a document commits: nothing but its
// home page and our exact origins.
TEST(ShellOrigin, CommittedMainFramePages) {
  set_sidecar_port(3030);
  const char* home = "http://127.0.0.1:3030/";
  const char* diag = "data:text/html;base64,PGgxPmhpPC9oMT4=";
  EXPECT_TRUE(committed_page_allowed(home, "http://127.0.0.1:3030/?solo=1"));
  EXPECT_TRUE(committed_page_allowed(home, "quenkapp://localhost/index.html"));
  // A data URL is accepted here because it is the home page itself; the loop below refuses another
  // one.
  EXPECT_TRUE(committed_page_allowed(diag, diag));
  // Blank, data and blob documents pass the navigation table above, since a frame inside the page
  // may need them. As the main frame's own document they are refused.
  for (const char* foreign : {"http://127.0.0.1:3031/", "http://localhost:3030/", "data:text/html,<b>x</b>",
                              "about:blank", "https://example.com/", "blob:http://127.0.0.1:3030/0b7c"})
    EXPECT_FALSE(committed_page_allowed(home, foreign)) << foreign;
  // The port outlives this test, so a test that needs the sidecar's origin has to set it again.
  set_sidecar_port(0);  // our sidecar has gone: its origin is no longer ours
  EXPECT_FALSE(committed_page_allowed("data:text/html,x", "http://127.0.0.1:3030/"));
}

TEST(ShellFileScheme, PathsFromUris) {
  // The path may start with an encoded slash or with the URI's own slash; both give one leading
  // slash. Percent escapes are decoded and the query is dropped. Another host or scheme, a bare
  // root and an encoded zero byte are refused; the zero byte would end the path early in C calls.
  struct Case {
    const char* uri;
    const char* path;  // nullptr = refused
  } cases[] = {
      {"quenkfile://localhost/%2Fhome%2Fa%20b%2Fshot.png", "/home/a b/shot.png"},
      {"quenkfile://localhost/home/x/%C3%A9.mp4", "/home/x/é.mp4"},
      {"quenkfile://localhost/%2Ftmp%2Fq.log?x=1", "/tmp/q.log"},
      {"quenkfile://other/%2Fetc%2Fpasswd", nullptr},
      {"quenkapp://localhost/%2Fetc%2Fpasswd", nullptr},
      {"quenkfile://localhost/%2Ftmp%2Fa%00b", nullptr},
      {"quenkfile://localhost/", nullptr},
  };
  for (const auto& c : cases) {
    auto got = file_path_from_uri(c.uri);
    if (c.path) {
      // Stops the test here on an empty result, because the next line reads the value.
      ASSERT_TRUE(got.has_value()) << c.uri;
      EXPECT_EQ(*got, c.path) << c.uri;
    } else {
      EXPECT_FALSE(got.has_value()) << c.uri;
    }
  }
}

TEST(ShellFileScheme, ServesOnlyInsideItsFoldersAfterLinks) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart, and the removal below clears what an earlier run
  // with the same id may have left.
  const fs::path base = fs::temp_directory_path() / ("quenk-confine-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "data" / "sessions");
  fs::create_directories(base / "outside");
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
  touch(base / "data" / "sessions" / "a.log");
  touch(base / "outside" / "secret.txt");
  // Three links test that the place a path leads to counts, not its spelling: one out of the
  // served folder, one into it from outside, and one to the folder itself under another name.
  fs::create_symlink(base / "outside" / "secret.txt", base / "data" / "link-out.txt");
  fs::create_symlink(base / "data" / "sessions" / "a.log", base / "outside" / "link-in.log");
  fs::create_symlink(base / "data", base / "data-alias");
  const std::vector<std::string> roots{(base / "data").string()};
  // The temporary folder may itself lie behind a link, so the expected path is resolved too.
  const std::string real_log = fs::canonical(base / "data" / "sessions" / "a.log").string();
  struct Case {
    fs::path path;
    bool served;
  } cases[] = {
      {base / "data" / "sessions" / "a.log", true},
      {base / "data" / "sessions" / ".." / "sessions" / "a.log", true},
      {base / "outside" / "link-in.log", true},  // a link into the folder serves its target
      {base / "data-alias" / "sessions" / "a.log", true},
      {base / "outside" / "secret.txt", false},
      {base / "data" / "link-out.txt", false},  // a link out of the folder does not
      {base / "data" / ".." / "outside" / "secret.txt", false},
      {base / "data" / "missing.log", false},
      {base / "data-other" / "x", false},
      {"/etc/passwd", false},
  };
  // A path is judged after links and dot-dot parts are resolved. "data/../outside/secret.txt"
  // begins with the served folder but ends outside it and is refused, and a file that doesn't
  // exist is refused as well.
  for (const auto& c : cases) {
    auto got = confined_file_path(c.path.string(), roots);
    EXPECT_EQ(got.has_value(), c.served) << c.path;
    // The spellings through dot-dot and through the alias both have to return the real file's
    // path, so that the caller opens what was checked.
    if (got && c.path.filename() == "a.log") {
      EXPECT_EQ(*got, real_log);
    }
  }
  // With no folders listed nothing is served, not even an existing file.
  EXPECT_FALSE(confined_file_path((base / "data" / "sessions" / "a.log").string(), {}).has_value());
  fs::remove_all(base);
}

TEST(ShellFileScheme, ActiveDocumentsAreServedAsText) {
  // As plain text, a page or script shows its source and doesn't run in the view. The extension is
  // matched in any case, as the HTM row shows.
  for (const char* p : {"/x/a.html", "/x/a.HTM", "/x/a.svg", "/x/a.xml", "/x/a.js", "/x/a.mjs"})
    EXPECT_EQ(file_scheme_type(p), "text/plain; charset=utf-8") << p;
  EXPECT_EQ(file_scheme_type("/x/shot.png"), "image/png");
  EXPECT_EQ(file_scheme_type("/x/clip.mp4"), "video/mp4");
}

TEST(ShellFileScheme, ByteRanges) {
  // Both ends of a range are inclusive, and they are compared only for partial results. With 100
  // bytes, "-30" means the last 30, so 70 to 99, and "90-500" is cut to 90 to 99. A start at or
  // past the end, a suffix of zero or an empty file can't be satisfied. Reversed, multiple or
  // malformed ranges and other units are ignored, and the whole file is sent.
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first, last;
  } cases[] = {
      {"", 100, RangeKind::whole, 0, 0},
      {"bytes=0-", 100, RangeKind::partial, 0, 99},
      {"bytes=10-19", 100, RangeKind::partial, 10, 19},
      {"bytes=90-500", 100, RangeKind::partial, 90, 99},
      {"bytes=-30", 100, RangeKind::partial, 70, 99},
      {"bytes=-300", 100, RangeKind::partial, 0, 99},
      {"bytes=100-", 100, RangeKind::unsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeKind::unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::unsatisfiable, 0, 0},
      {"bytes=20-10", 100, RangeKind::whole, 0, 0},
      {"bytes=0-1,5-6", 100, RangeKind::whole, 0, 0},
      {"items=0-5", 100, RangeKind::whole, 0, 0},
      {"bytes=a-b", 100, RangeKind::whole, 0, 0},
  };
  for (const auto& c : cases) {
    RangeResult r = parse_byte_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == RangeKind::partial) {
      EXPECT_EQ(r.range.first, c.first) << c.header;
      EXPECT_EQ(r.range.last, c.last) << c.header;
    }
  }
}

TEST(ShellOpen, AcceptsWebLinksAndExistingAbsolutePathsOnly) {
  EXPECT_EQ(uri_for_shell_open("https://example.com/x").value.value_or(""), "https://example.com/x");
  EXPECT_EQ(uri_for_shell_open("mailto:a@b.c").value.value_or(""), "mailto:a@b.c");
  // An existing absolute path is turned into a file URI here, while a file URI passed in directly
  // is refused below.
  EXPECT_EQ(uri_for_shell_open("/tmp").value.value_or(""), "file:///tmp");
  using quenk::base::ErrorCode;
  // Only a well-formed absolute path that doesn't exist gives not_found. The other refusals
  // concern the form of the text and give invalid_argument.
  const struct {
    const char* text;
    ErrorCode code;
  } refused[] = {
      {"", ErrorCode::invalid_argument},
      {"file:///etc/passwd", ErrorCode::invalid_argument},
      {"javascript:alert(1)", ErrorCode::invalid_argument},
      {"smb://host/share", ErrorCode::invalid_argument},
      {"relative/path", ErrorCode::invalid_argument},
      {"/no/such/path/anywhere-quenk", ErrorCode::not_found},
  };
  for (const auto& c : refused) {
    auto r = uri_for_shell_open(c.text);
    EXPECT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error.code, c.code) << c.text;
    EXPECT_FALSE(r.error.message.empty()) << c.text;
  }
}

TEST(ShellFileDrop, PathsFromUriLists) {
  // Lines end in CRLF. Comment lines and web links are left out, and the remaining file URIs are
  // decoded to paths in their order.
  EXPECT_EQ(
      paths_from_uri_list(
          "file:///home/u/a%20b.png\r\n# comment\r\nhttps://example.com/x\r\nfile:///tmp/%C3%A9.txt\r\n"),
      (std::vector<std::string>{"/home/u/a b.png", "/tmp/é.txt"}));
  // A last line without a line end still counts.
  EXPECT_EQ(paths_from_uri_list("file:///no-newline"), (std::vector<std::string>{"/no-newline"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
  // A file URI that names another host, or one without an absolute path, gives no local path.
  EXPECT_TRUE(paths_from_uri_list("file://remote-host/x\nfile:relative\n").empty());
}
