/*
 * Opens the secondary windows and changes the state of the main one. Both openers refuse to run
 * until the sidecar has a port, check the address with GLib's URL parser, fill in window options
 * and hand them to the window layer. Errors come back as values, with nullopt meaning success. The
 * main window is looked up by label on each call, so no pointer to it is kept.
 */
#include "shell/extra_windows.hpp"

#include <glib.h>

#include "base/app_config.hpp"
#include "base/version.hpp"
#include "shell/capability.hpp"
#include "shell/main_window.hpp"
#include "shell/origin.hpp"
#include "shell/web_pane_script.hpp"
#include "shell/window_label.hpp"
#include "shell/window_shape.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {
namespace {

constexpr const char* kFallbackWebPaneUrl = "https://grok.com/imagine";

std::uint64_t millis_since_epoch() {
  // GLib gives microseconds; a clock set before 1970 is clamped to 0 so the unsigned cast cannot
  // wrap.
  const gint64 us = g_get_real_time();
  return us < 0 ? 0 : static_cast<std::uint64_t>(us / 1000);
}

// The URL parser's complaint about `text`, or nullopt when it parses.
std::optional<std::string> url_problem(const std::string& text) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (uri) return std::nullopt;
  return std::string(error ? error->message : "not a URL");
}

using base::Error;
using base::ErrorCode;

const Error kNoSidecar{ErrorCode::unavailable, "sidecar not ready"};
const Error kNoMainWindow{ErrorCode::not_found, "main window missing"};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  // Without this check an all-blank text would reach substr with npos and throw.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string web_pane_default_url() {
  const AppConfig* config = current_app_config();
  // An empty configured address counts as none, so the result is never empty.
  return config && !config->web_pane_default_url.empty() ? config->web_pane_default_url : kFallbackWebPaneUrl;
}

std::optional<Error> detach_tab(uint16_t sidecar_port, const std::string& session_id,
                                const std::optional<std::string>& title) {
  if (sidecar_port == 0) return kNoSidecar;
  // The cleaned id goes into both the label and the query string, while the default title shows
  // the id as given.
  const std::string sid = sanitize_label(session_id);
  const std::uint64_t ms = millis_since_epoch();
  const std::string url = "http://127.0.0.1:" + std::to_string(sidecar_port) + "/?solo=" + sid;
  if (auto bad = url_problem(url)) return Error{ErrorCode::invalid_argument, "bad url: " + *bad};
  // The time in the label lets one tab be detached repeatedly under different names, as long as
  // the calls fall in different milliseconds. An id that stays "a1" at time 5000 gives
  // "solo-a1-5000".
  WindowOptions o =
      shaped_window_options(WindowKind::app, "solo-" + sid + "-" + std::to_string(ms), url,
                            title ? *title : "Quenkdesk — " + session_id, {1100, 720, 520, 320});
  std::string error;
  if (!create_window(o, &error)) return Error{ErrorCode::unavailable, "create window: " + error};
  return std::nullopt;
}

std::optional<Error> open_web_pane(uint16_t sidecar_port, const std::optional<std::string>& url,
                                   const std::optional<std::string>& label, const std::string& import_token) {
  if (sidecar_port == 0) return kNoSidecar;
  // Parsed as given; the parser itself ignores surrounding blanks.
  const std::string address = url && !trimmed(*url).empty() ? *url : web_pane_default_url();
  if (auto bad = url_problem(trimmed(address))) return Error{ErrorCode::invalid_argument, "bad url: " + *bad};
  // A label that is given is used as it stands, even when empty; only an absent one gets the
  // generated name.
  const std::string pane_label = label ? *label : "quenk-web-" + std::to_string(millis_since_epoch());
  // A pane under an app window's name would be given the app's commands.
  if (window_has_capability(pane_label))
    return Error{ErrorCode::invalid_argument,
                 "create web pane: the label '" + pane_label + "' belongs to app windows"};
  WindowOptions o = shaped_window_options(WindowKind::web_pane, pane_label, trimmed(address),
                                          "Quenkdesk — Web", {1180, 820, 420, 320});
  o.centered = true;
  o.user_agent = kWebPaneUserAgent;
  // The script is built per pane, since it carries the current port and token.
  o.init_script = web_pane_script(sidecar_port, import_token);
  // A separate script world keeps the script's variables, the token among them, out of the page's
  // own JavaScript.
  o.init_script_world = kWebPaneScriptWorld;
  std::string error;
  Window* w = create_window(o, &error);
  if (!w) return Error{ErrorCode::unavailable, "create web pane: " + error};
  // Restored and shown before it asks for focus, so that the focus request meets a visible window.
  w->unminimize();
  w->show();
  w->set_focus();
  return std::nullopt;
}

std::optional<Error> toggle_window_zoom() {
  Window* w = find_window(kMainWindowLabel);
  if (!w) return kNoMainWindow;
  w->toggle_maximize();
  return std::nullopt;
}

std::optional<Error> set_main_window_always_on_top(bool on) {
  Window* w = find_window(kMainWindowLabel);
  if (!w) return kNoMainWindow;
  w->set_always_on_top(on);
  return std::nullopt;
}

}  // namespace quenk::shell
