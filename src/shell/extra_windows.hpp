#pragma once
// Windows beside the main one, and the main window's zoom and keep-above
// state. No GTK types; main thread.
//
// - A detached tab: one terminal tab of the sidecar's page ("?solo=<id>")
//   in a window of its own, labelled "solo-<sanitised id>-<ms>". It is an
//   app window (same site data as the main window), but its label is
//   outside the capability, so its page gets no command.
// - A web pane: an outside web page in a window with a private web context,
//   no desktopBridge, no file access and no grant. Its helper script (run in
//   a script world of its own, out of the page's reach) puts an import
//   button on the page's pictures and videos; the button posts the media to
//   the sidecar's import route with the import token, and nowhere else.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace quenk::shell {

// Failures: "sidecar not ready" (port 0; unavailable), "bad url: ..."
// (invalid-argument), "create window: ..." with the shell's refusal
// (unavailable).
std::optional<base::Error> detach_tab(uint16_t sidecar_port, const std::string& session_id,
                                      const std::optional<std::string>& title);

// `url` empty or blank: the default page. `label` (any text) or
// "quenk-web-<ms>". `import_token`: what the sidecar's import route
// requires. Failures: "sidecar not ready", "bad url: ...", "create web
// pane: ..." (invalid-argument for a label of the app windows).
std::optional<base::Error> open_web_pane(uint16_t sidecar_port, const std::optional<std::string>& url,
                                         const std::optional<std::string>& label,
                                         const std::string& import_token);

// Maximises the main window, or restores it when maximised ("main window
// missing", not-found, without one).
std::optional<base::Error> toggle_window_zoom();

// Keeps the main window above the others, or not ("main window missing").
std::optional<base::Error> set_main_window_always_on_top(bool on);

// The page a web pane opens when no address is given.
std::string web_pane_default_url();

}  // namespace quenk::shell
