// The capability decision: window labels x page origins x commands.
#include "shell/capability.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using quenk::shell::check_capability;

// The flag is the expectation, set by hand: true for a label that may call granted commands at
// all. A row with true also raises the expected total at the end of DecisionTable, which counts
// two such labels.
struct Label {
  std::string label;
  bool has_capability;
};
struct Origin {
  std::string uri;
  bool allowed;
};
// The three kinds lead to different answers for a capable window on an allowed page: granted gives
// no error, not_granted gives "not allowed", unknown gives "not found". For unknown the window and
// the page make no difference to the answer.
enum class Cmd { granted, not_granted, unknown };
struct Command {
  std::string name;
  Cmd kind;
};

// Labels must match in full and in case. "mainx", "xmain" and "solo-main" contain an accepted
// label and "Main" differs in one letter, yet they are expected to be refused, as is the empty
// label.
const std::vector<Label> kLabels = {
    {"quenkdesk", true}, {"main", true},       {"solo-3f2a-1", false}, {"quenk-web-1", false},
    {"mainx", false},    {"Main", false},      {"quenkdesk2", false},  {"xmain", false},
    {"", false},         {"solo-main", false},
};

// With our sidecar on 3031: its exact origin and the app scheme only.
const std::vector<Origin> kOrigins = {
    {"quenkapp://localhost/index.html", true},
    {"quenkapp://localhost/", true},
    {"http://127.0.0.1:3031/", true},
    {"http://127.0.0.1:3031/?solo=x#y", true},
    {"http://127.0.0.1:3030/", false},
    {"http://127.0.0.1/", false},
    {"http://localhost:3031/x?y=1#z", false},
    {"http://localhost/", false},
    {"http://LOCALHOST:4000/", false},
    {"https://127.0.0.1:3030/", false},
    {"https://localhost:3030/", false},
    {"http://127.0.0.2:3030/", false},
    {"http://[::1]:3030/", false},
    {"http://127.0.0.1.evil.example:3030/", false},
    {"http://localhost.evil.example/", false},
    {"http://evil.example/?u=http://127.0.0.1:3030/", false},
    {"ws://127.0.0.1:3030/", false},
    {"quenkapp://evil/index.html", false},
    {"quenkapp://localhost:8080/index.html", false},
    {"quenkfile://localhost/tmp/x.html", false},
    {"file:///tmp/x.html", false},
    {"data:text/html,hi", false},
    {"about:blank", false},
    {"https://example.com/", false},
    {"", false},
    {"not a uri", false},
};

// Names are matched exactly, so "Create_Session" is unknown although "create_session" is granted,
// and "window." with nothing after the dot is unknown too. Seventeen rows are granted; adding or
// removing one means changing the 17 in the total at the end of DecisionTable.
const std::vector<Command> kCommands = {
    {"create_session", Cmd::granted},
    {"write_input", Cmd::granted},
    {"tray_update", Cmd::granted},
    {"open_with_default", Cmd::granted},
    {"open_web_pane", Cmd::not_granted},
    {"set_main_window_always_on_top", Cmd::not_granted},
    {"window.start_dragging", Cmd::granted},
    {"window.toggle_maximize", Cmd::granted},
    {"window.create", Cmd::not_granted},
    {"window.set_always_on_top", Cmd::not_granted},
    {"window.close", Cmd::not_granted},
    {"event.listen", Cmd::granted},
    {"event.unlisten", Cmd::granted},
    {"shell.open", Cmd::granted},
    {"shell.execute", Cmd::not_granted},
    {"clipboard.write_text", Cmd::granted},
    {"clipboard.clear", Cmd::not_granted},
    {"clipboard.write_html", Cmd::not_granted},
    {"log.log", Cmd::not_granted},
    {"notification.notify", Cmd::granted},
    {"process.exit", Cmd::granted},
    {"process.hold_quit", Cmd::granted},
    {"process.restart", Cmd::granted},
    {"updater.download_and_install", Cmd::granted},
    {"app.shell_version", Cmd::granted},
    {"resources.close", Cmd::granted},
    {"no_such_command", Cmd::unknown},
    {"Create_Session", Cmd::unknown},
    {"foo.bar", Cmd::unknown},
    {"window.", Cmd::unknown},
    {"", Cmd::unknown},
};

// Runs each label with each origin and each command, 10 x 26 x 31 = 8060 decisions, and works out
// the expected answer from the three flags alone.
TEST(Capability, DecisionTable) {
  quenk::shell::set_sidecar_port(3031);
  int allowed = 0;
  for (const auto& l : kLabels) {
    for (const auto& o : kOrigins) {
      for (const auto& c : kCommands) {
        // Left empty when no branch below applies, which stands for "allowed".
        std::optional<std::string> want;
        // Refusals for window, origin and missing grant share one code, so the message is what
        // tells them apart.
        const char* want_code = c.kind == Cmd::unknown ? "unknown-command" : "not-allowed";
        // The order of these branches is the precedence under test: unknown name, then window,
        // then origin, then grant. For window "mainx", page "about:blank" and command
        // "shell.execute" all of the last three fail, and the text must name the window. With
        // "foo.bar" in the same place it must be "command foo.bar not found".
        if (c.kind == Cmd::unknown)
          want = "command " + c.name + " not found";
        else if (!l.has_capability)
          want = "command " + c.name + " not allowed in window " + l.label;
        else if (!o.allowed)
          want = "from origin";  // checked by prefix below
        else if (c.kind == Cmd::not_granted)
          want = "command " + c.name + " not allowed";
        auto got = check_capability(l.label, o.uri, c.name);
        SCOPED_TRACE("window '" + l.label + "', page '" + o.uri + "', command '" + c.name + "'");
        // The streamed *got is evaluated only when the comparison fails, and then got holds an
        // error, so an empty optional is not dereferenced here.
        if (!want) {
          EXPECT_EQ(got, std::nullopt) << *got;
          ++allowed;
          continue;
        }
        // Must be an ASSERT: the lines below dereference got.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(quenk::base::code_name(got->code), want_code);
        // The message carries a shortened origin and not the listed page address, so the text is
        // compared up to the point where the origin begins. rfind(prefix, 0) == 0 means "starts
        // with". The exact origin text is checked in OriginInRejectionTextHasNoPathOrQuery.
        if (*want == "from origin") {
          EXPECT_EQ(got->message.rfind("command " + c.name + " not allowed from origin ", 0), 0u) << *got;
        } else {
          EXPECT_EQ(got->message, *want);
        }
      }
    }
  }
  // 2 labels x 4 origins x 17 granted commands.
  EXPECT_EQ(allowed, 2 * 4 * 17);
}

// The set of accepted origins is computed from the current port and changes with it at run time;
// port 0 leaves the app scheme alone.
TEST(Capability, SidecarOriginFollowsTheRunningSidecar) {
  using quenk::shell::origin_allowed;
  using quenk::shell::set_sidecar_port;
  using quenk::shell::trusted_origins;
  set_sidecar_port(0);  // none of ours runs: no http page is trusted
  EXPECT_FALSE(origin_allowed("http://127.0.0.1:3030/"));
  EXPECT_TRUE(origin_allowed("quenkapp://localhost/"));
  EXPECT_EQ(trusted_origins(), std::vector<std::string>{"quenkapp://localhost"});
  set_sidecar_port(3042);
  // After the change to 3042 the new port is accepted and 3030 still is not, so the match is on
  // the exact port and not on the host.
  EXPECT_TRUE(origin_allowed("http://127.0.0.1:3042/"));
  EXPECT_FALSE(origin_allowed("http://127.0.0.1:3030/"));
  // The order is part of the check: the app scheme first, then the sidecar, both without a
  // trailing slash.
  EXPECT_EQ(trusted_origins(), (std::vector<std::string>{"quenkapp://localhost", "http://127.0.0.1:3042"}));
  // The port outlives the test, so it is put back to "none" for whatever runs next in this
  // process.
  set_sidecar_port(0);
}

TEST(Capability, OriginInRejectionTextHasNoPathOrQuery) {
  // The window is capable and the command granted, so the origin is the one reason left to refuse.
  // The expected text keeps scheme, host and port and drops "/secret/path" and the token, which
  // must not end up in an error message.
  auto got =
      check_capability("quenkdesk", "https://example.com:8443/secret/path?token=abc", "create_session");
  EXPECT_EQ(got,
            (quenk::base::Error{quenk::base::ErrorCode::not_allowed,
                                "command create_session not allowed from origin https://example.com:8443"}));
  // A data: address has no host, so the scheme with its colon is all that may appear; the page
  // content after it is dropped.
  got = check_capability("quenkdesk", "data:text/html,<b>x</b>", "shell.open");
  EXPECT_EQ(got, (quenk::base::Error{quenk::base::ErrorCode::not_allowed,
                                     "command shell.open not allowed from origin data:"}));
}

// The total is the 40 app commands listed below plus the 127 of the dotted families, whose counts
// are in the map further down. A new grant has to be entered in its list or family count and in
// both 167s.
TEST(Capability, GrantsExactly167Commands) {
  auto all = quenk::shell::granted_commands();
  EXPECT_EQ(all.size(), 167u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Equal sizes of set and list show that no name is granted twice.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 167u);

  // Compared element by element in this order, which is not alphabetical, so a new app command
  // must be inserted at the same position here as in the granted list.
  const std::vector<std::string> app = {"create_session",
                                        "write_input",
                                        "resize_session",
                                        "rename_session",
                                        "close_session",
                                        "list_sessions",
                                        "mark_session_dead",
                                        "ack_pty_output",
                                        "ai_get_models_dir",
                                        "ai_list_models",
                                        "ai_download_model",
                                        "claude_get_usage",
                                        "claude_get_account",
                                        "usage_live_quota_enabled",
                                        "claude_read_settings",
                                        "claude_set_attribution",
                                        "claude_set_env",
                                        "claude_set_top_string",
                                        "claude_live_state",
                                        "codex_get_usage",
                                        "codex_get_account",
                                        "codex_read_config",
                                        "quenk_read_config",
                                        "quenk_set_config_bool",
                                        "quenk_sidecar_port",
                                        "quenk_sidecar_ready",
                                        "detach_tab",
                                        "toggle_window_zoom",
                                        "quenk_cli_status",
                                        "codex_refresh_token",
                                        "tray_update",
                                        "tray_host_status",
                                        "shell_env_scan",
                                        "take_interactive_screenshot",
                                        "clipboard_read_image_png_base64",
                                        "clipboard_write_image_file",
                                        "clipboard_write_image_base64",
                                        "save_session_log",
                                        "reveal_in_finder",
                                        "open_with_default"};
  auto granted_app = quenk::shell::granted_app_commands();
  EXPECT_EQ(std::vector<std::string>(granted_app.begin(), granted_app.end()), app);

  std::map<std::string, int> per_family;
  for (const auto& name : all) {
    EXPECT_TRUE(quenk::shell::is_granted(name)) << name;
    EXPECT_TRUE(quenk::shell::is_known_command(name)) << name;
    // The family is the text before the first dot: "window.start_dragging" counts under "window".
    // App commands are left out of the count, as they are checked by name above.
    if (quenk::shell::is_shell_command(name)) ++per_family[name.substr(0, name.find('.'))];
  }
  const std::map<std::string, int> want = {
      {"app", 8},           {"event", 4},   {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1},     {"tray", 12},   {"webview", 4}, {"window", 35}, {"clipboard", 4},
      {"notification", 16}, {"process", 3}, {"shell", 1},   {"updater", 4}};
  EXPECT_EQ(per_family, want);
  // A grant covers one command and not its family: "shell.open" is granted while "shell.execute"
  // is not.
  for (const char* never : {"open_web_pane", "set_main_window_always_on_top", "window.create",
                            "clipboard.clear", "clipboard.write_html", "shell.execute", "log.log"})
    EXPECT_FALSE(quenk::shell::is_granted(never)) << never;
}

// A pattern has to cover the whole text. A star may stand for nothing, so "solo-*" matches
// "solo-", while a question mark needs exactly one character, so "a?c" refuses "ac". For "a*b*c"
// on "aXbYc" the stars take X and Y; on "aXbY" no c is left and the match fails.
TEST(Capability, GlobMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},    {"main", "mainx", false},
      {"main", "", false},       {"solo-*", "solo-1", true},
      {"solo-*", "solo-", true}, {"solo-*", "xsolo-1", false},
      {"*", "", true},           {"a?c", "abc", true},
      {"a?c", "ac", false},      {"*-web-*", "quenk-web-1", true},
      {"a*b*c", "aXbYc", true},  {"a*b*c", "aXbY", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quenk::shell::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
