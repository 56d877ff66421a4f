// Windows beside the main one (detached tabs, web panes) and the main
// window's zoom and keep-above state.
#include <glib.h>

#include "app/commands/error_outcome.hpp"
#include "base/app_context.hpp"
#include "base/commands/command_table.hpp"
#include "shell/extra_windows.hpp"

namespace quenk::commands {

namespace {

uint16_t sidecar_port(const AppContext& app) { return app.sidecar ? app.sidecar->port.load() : 0; }

// The web pane's right to the sidecar's import route, and to nothing else:
// derived from the launch secret, which it does not reveal.
std::string import_token(const AppContext& app) {
  if (!app.sidecar || app.sidecar->secret.empty()) return {};
  const std::string& secret = app.sidecar->secret;
  g_autofree gchar* mac =
      g_compute_hmac_for_string(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(secret.data()),
                                secret.size(), "quenk-browser-import", -1);
  return mac ? std::string(mac) : std::string();
}

}  // namespace

void register_window_commands(CommandTable& table) {
  table.add({"detach_tab", RunOn::main, [](CommandContext& cc, const Args& a) {
               const std::string session_id = a.text("sessionId");
               const auto title = a.optional_text("title");
               return from_error(shell::detach_tab(sidecar_port(cc.app), session_id, title));
             }});
  table.add({"open_web_pane", RunOn::main, [](CommandContext& cc, const Args& a) {
               const auto url = a.optional_text("url");
               const auto label = a.optional_text("label");
               return from_error(
                   shell::open_web_pane(sidecar_port(cc.app), url, label, import_token(cc.app)));
             }});
  table.add({"toggle_window_zoom", RunOn::main,
             [](CommandContext&, const Args&) { return from_error(shell::toggle_window_zoom()); }});
  table.add({"set_main_window_always_on_top", RunOn::main, [](CommandContext&, const Args& a) {
               return from_error(shell::set_main_window_always_on_top(a.boolean("on")));
             }});
}

}  // namespace quenk::commands
