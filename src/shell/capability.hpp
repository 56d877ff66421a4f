#pragma once
// Which window, on which page, may call which command.
//
// The data is config/capability.json, compiled into the program. Command
// names, one scheme for everything the page can call:
//   - application commands by their bare name:      "create_session", "tray_update"
//   - window-shell commands as "<plugin>.<command>": "event.listen", "window.start_dragging",
//     "shell.open", "clipboard.read_text", "updater.download_and_install"
// Families: app, event, image, menu, path, resources, tray, webview, window
// (the shell core), clipboard (the clipboard manager), log, notification,
// process, shell, updater. The shell's own version query is
// "app.shell_version". (Same names as src/shell/bridge.md.)
//
// A call is allowed when all three hold:
//   1. the window label matches one of the capability's window patterns
//      ("quenkdesk", "main"; glob syntax, '*' and '?');
//   2. the page is the app's own asset scheme ("quenkapp://localhost/...") or
//      our running sidecar's exact origin, http://127.0.0.1:<its port> (no
//      other port, no other host name, nothing while no sidecar of ours runs);
//   3. the command is in the granted list (38 application + 126 shell commands).
// Nothing else is granted, and nothing is denied explicitly.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quenk::shell {

// The asset scheme that serves the embedded page, and its one host.
inline constexpr std::string_view kAppScheme = "quenkapp";
inline constexpr std::string_view kAppHost = "localhost";

// Pure decision. nullopt: allowed. Otherwise the rejection the page
// receives, which names the command; the first has code unknown-command,
// the others not-allowed:
//   "command <cmd> not found"                          (no such command at all)
//   "command <cmd> not allowed in window <label>"      (window without grants)
//   "command <cmd> not allowed from origin <origin>"   (page origin not trusted)
//   "command <cmd> not allowed"                        (known but not granted)
std::optional<base::Error> check_capability(std::string_view window_label, std::string_view page_uri,
                                            std::string_view command);

// The port of the sidecar we started and that proved itself; 0 while none
// does. Remote page origins are allowed only on this port. Any thread.
void set_sidecar_port(uint16_t port);
uint16_t sidecar_port_for_origins();

// The page origins the bridge serves, exactly: "quenkapp://localhost" and,
// while a sidecar of ours runs, "http://127.0.0.1:<port>".
std::vector<std::string> trusted_origins();

// The three parts of the decision, for callers that need them one by one.
bool window_has_capability(std::string_view window_label);
bool origin_allowed(std::string_view page_uri);
bool is_granted(std::string_view command);
// A command that exists (granted or not): one of the application commands or
// a command name of a known plugin.
bool is_known_command(std::string_view command);
// True for window-shell commands ("<plugin>.<command>"), false for
// application commands.
bool is_shell_command(std::string_view command);

// All granted names (164), sorted.
std::span<const std::string> granted_commands();
// The application's granted commands (38), in the command table's order.
std::span<const std::string> granted_app_commands();

// Glob match as used for window patterns: '*' any run, '?' one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace quenk::shell
