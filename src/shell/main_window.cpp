#include "shell/main_window.hpp"

#include "base/log.hpp"
#include "shell/app_core.hpp"
#include "shell/diagnostics_page.hpp"
#include "shell/origin.hpp"
#include "shell/sidecar_origin.hpp"
#include "shell/web_contexts.hpp"
#include "shell/window_shape.hpp"

namespace quenk::shell {
namespace {
std::function<std::optional<std::string>()> g_tray_setup;
std::string g_extra_script;
}  // namespace

void set_main_window_extra_script(std::string script) { g_extra_script = std::move(script); }

void set_tray_setup(std::function<std::optional<std::string>()> create_tray) {
  g_tray_setup = std::move(create_tray);
}

void bring_forward(Window& w) {
  w.show();
  w.set_focus();
  w.unminimize();
}

bool bring_main_window_forward() {
  Window* w = find_window(kMainWindowLabel);
  if (!w) return false;
  bring_forward(*w);
  return true;
}

std::string main_window_url(const AppContext& ctx, const DiagnosticsSource& diagnostics) {
  if (ctx.sidecar_starting) return starting_page();
  const uint16_t port = ctx.sidecar ? ctx.sidecar->port.load() : 0;
  if (port != 0) return sidecar_page_url(port);
  DiagnosticsInputs inputs;
  if (diagnostics)
    inputs = diagnostics();
  else
    inputs.startup_error = ctx.startup_error;
  return diagnostics_data_url(inputs);
}

WindowOptions main_window_options(const std::string& url) {
  WindowOptions o =
      shaped_window_options(WindowKind::app, kMainWindowLabel, url, "Quenkdesk", {1200, 800, 400, 300});
  o.transparent = true;
  o.with_menu = true;
  // Maximised right after creation by setup_app.
  o.init_script = g_extra_script;
  return o;
}

namespace {

// Closing the main window is a quit: the page may first ask about programs
// still running. Once the exit has begun the window closes.
gboolean on_main_delete(GtkWidget*, GdkEvent*, gpointer) {
  if (exit_requested()) return FALSE;
  request_quit();
  return TRUE;
}

}  // namespace

Window* create_main_window(const std::string& url, std::string* error) {
  Window* w = create_window(main_window_options(url), error);
  if (w && w->gtk_window())
    g_signal_connect(w->gtk_window(), "delete-event", G_CALLBACK(on_main_delete), nullptr);
  return w;
}

std::optional<std::string> setup_app(AppContext& ctx, const DiagnosticsSource& diagnostics) {
  // The menu bar is built with the main window (GTK has no app-wide menu
  // outside a window); building it cannot fail short of GTK failing.
  if (g_tray_setup) {
    if (auto err = g_tray_setup()) log::warn("tray setup failed: " + *err);
  }
  const std::string url = main_window_url(ctx, diagnostics);
  if (!parse_uri(url)) {
    return std::string(ctx.sidecar && ctx.sidecar->port ? "valid sidecar url" : "valid data url");
  }
  // Only our sidecar's exact origin is trusted, and the page's requests
  // carry the launch secret from the first one on.
  if (ctx.sidecar && ctx.sidecar->port != 0) trust_sidecar(ctx.sidecar->port, ctx.sidecar->secret);
  std::string error;
  Window* w = create_main_window(url, &error);
  if (!w) return error;
  w->maximize();
  return std::nullopt;
}

}  // namespace quenk::shell
