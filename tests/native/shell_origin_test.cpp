// Window-shell rules without a display: trusted pages, navigation policy,
// the file scheme's paths and byte ranges, shell.open's accepted targets.
#include <gtest/gtest.h>

#include <string>

#include "shell/external_open.hpp"
#include "shell/file_drop.hpp"
#include "shell/file_scheme.hpp"
#include "shell/origin.hpp"

using namespace quenk::shell;

TEST(ShellOrigin, TrustedPagesAreTheAppSchemeAndLoopbackHttp) {
    struct Case {
        const char* uri;
        bool trusted;
    } cases[] = {
        {"quenkapp://localhost/index.html", true},
        {"quenkapp://localhost/", true},
        {"http://127.0.0.1:3030/", true},
        {"http://127.0.0.1:3050/?solo=x", true},
        {"http://localhost:3031/", true},
        {"http://LOCALHOST:9/", true},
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
    EXPECT_EQ(origin_of("http://Example.com:80/x"), "http://example.com");
    EXPECT_EQ(origin_of("https://example.com:443/"), "https://example.com");
    EXPECT_EQ(origin_of("quenkapp://localhost/index.html"), "quenkapp://localhost");
    EXPECT_EQ(origin_of("data:text/html,hi"), "");
}

TEST(ShellOrigin, NavigationPolicy) {
    const char* home = "http://127.0.0.1:3030/";
    const char* diag = "data:text/html;base64,PGgxPmhpPC9oMT4=";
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
        {"other port is another origin", false, home, "http://127.0.0.1:3031/", false, NavDecision::open_external},
        {"web link leaves", false, home, "https://example.com/", false, NavDecision::open_external},
        {"mail link leaves", false, home, "mailto:a@b.c", false, NavDecision::open_external},
        {"file url is blocked", false, home, "file:///etc/passwd", false, NavDecision::block},
        {"javascript url is blocked", false, home, "javascript:alert(1)", false, NavDecision::block},
        {"diagnostics page reloads", false, diag, diag, false, NavDecision::allow},
        {"diagnostics page cannot go elsewhere", false, diag, "data:text/html,<b>x</b>", false, NavDecision::block},
        {"diagnostics link opens outside", false, diag, "https://nodejs.org/en/download", true, NavDecision::open_external},
        {"new window never opens inside", false, home, "http://127.0.0.1:3030/?solo=1", true, NavDecision::open_external},
        {"new window with a file url", false, home, "file:///etc/passwd", true, NavDecision::block},
        {"web pane browses", true, "https://example.com/imagine", "https://other.example/", false, NavDecision::allow},
        {"web pane cannot open files", true, "https://example.com/", "file:///etc/passwd", false, NavDecision::block},
        {"web pane cannot reach the app scheme", true, "https://example.com/", "quenkapp://localhost/", false, NavDecision::block},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_navigation(c.pane, c.home, c.target, c.new_window), c.want) << c.name;
}

TEST(ShellFileScheme, PathsFromUris) {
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
            ASSERT_TRUE(got.has_value()) << c.uri;
            EXPECT_EQ(*got, c.path) << c.uri;
        } else {
            EXPECT_FALSE(got.has_value()) << c.uri;
        }
    }
}

TEST(ShellFileScheme, ByteRanges) {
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
    std::string err;
    EXPECT_EQ(uri_for_shell_open("https://example.com/x", &err).value_or(""), "https://example.com/x");
    EXPECT_EQ(uri_for_shell_open("mailto:a@b.c", &err).value_or(""), "mailto:a@b.c");
    EXPECT_EQ(uri_for_shell_open("/tmp", &err).value_or(""), "file:///tmp");
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "relative/path",
                            "/no/such/path/anywhere-quenk"}) {
        err.clear();
        EXPECT_FALSE(uri_for_shell_open(bad, &err).has_value()) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
}

TEST(ShellFileDrop, PathsFromUriLists) {
    EXPECT_EQ(paths_from_uri_list("file:///home/u/a%20b.png\r\n# comment\r\nhttps://example.com/x\r\nfile:///tmp/%C3%A9.txt\r\n"),
              (std::vector<std::string>{"/home/u/a b.png", "/tmp/é.txt"}));
    EXPECT_EQ(paths_from_uri_list("file:///no-newline"), (std::vector<std::string>{"/no-newline"}));
    EXPECT_TRUE(paths_from_uri_list("").empty());
    EXPECT_TRUE(paths_from_uri_list("file://remote-host/x\nfile:relative\n").empty());
}
