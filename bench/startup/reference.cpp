// The startup benchmark's reference: the least a WebKitGTK program needs to
// show the page, a window with one web view that loads index.html from the
// same embedded asset store, printing the same "window-created" hook line
// once the window is shown and "page-loaded" when the load finishes. It
// paints the way the app does on the same machine (on software GL: on the
// CPU, without GL composition), so the benches compare like with like.
// Built by run.sh, not by the main build.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "shell/asset_store.hpp"
#include "shell/paint_mode.hpp"

static void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto* asset = quenk::shell::assets::find(path ? path : "/");
  if (!asset) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* body = new std::string(asset->bytes());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   std::string(asset->mime()).c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

static void on_load(WebKitWebView*, WebKitLoadEvent ev, gpointer) {
  if (ev == WEBKIT_LOAD_FINISHED) {
    std::fputs("{\"hook\":\"page-loaded\",\"label\":\"reference\"}\n", stderr);
    std::fflush(stderr);
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  quenk::shell::choose_paint_mode();
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "quenkapp", serve, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "quenkapp");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "quenkapp");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  if (quenk::shell::web_views_compose_on_cpu())
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "quenkapp://localhost/index.html");
  gtk_widget_show_all(window);
  std::fputs("{\"hook\":\"window-created\",\"label\":\"reference\"}\n", stderr);
  std::fflush(stderr);
  gtk_main();
  return 0;
}
