#pragma once
// The helper script of web pane windows, run in every page the pane loads
// before the page's own scripts, in a script world of its own (the page
// cannot read its variables or replace the functions it calls).
//
// Once per page it scans at once (or on DOMContentLoaded) and then every
// 1500 ms, giving an import button ("↓ Quenkdesk") to every picture wider
// than 200 pixels and every video. A click posts the media to the sidecar's
// "/api/browser/import" as a data URL, or, when the page will not hand the
// media over (another origin without CORS), as its http(s) address for the
// sidecar to fetch itself; the button then reads "✓ <slot>" or
// "✗ <error>".
#include <cstdint>
#include <string>
#include <string_view>

namespace quenk::shell {

// The script with the sidecar port and the import token filled in.
std::string web_pane_script(uint16_t sidecar_port, std::string_view import_token);

// The name of the script world the helper runs in.
inline constexpr const char* kWebPaneScriptWorld = "quenk-web-pane";

// "Mozilla/5.0 (Macintosh; ...) Safari/605.1.15": the pane's user agent.
extern const char* const kWebPaneUserAgent;

}  // namespace quenk::shell
