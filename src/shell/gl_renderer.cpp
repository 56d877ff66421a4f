/*
 * Finds the GL renderer's name by realizing a hidden toplevel and making a GL context on its
 * window, then caches it and wraps it in a script line for pages.
 */
#include "shell/gl_renderer.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <optional>

#include <nlohmann/json.hpp>

namespace quenk::shell {

std::string gl_renderer_name() {
  static std::optional<std::string> name;
  if (name) return *name;
  // Set to "" before probing, so a failed probe is also remembered and not repeated.
  name.emplace();
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(probe);
  GError* error = nullptr;
  GdkWindow* window = gtk_widget_get_window(probe);
  GdkGLContext* context = window ? gdk_window_create_gl_context(window, &error) : nullptr;
  if (context && gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    if (const GLubyte* text = glGetString(GL_RENDERER)) *name = reinterpret_cast<const char*>(text);
    gdk_gl_context_clear_current();
  }
  // Covers failure of either creation or realizing.
  if (error) g_error_free(error);
  if (context) g_object_unref(context);
  gtk_widget_destroy(probe);
  return *name;
}

std::string gl_renderer_script() {
  return "window.__quenkGlRenderer = " + nlohmann::json(gl_renderer_name()).dump() + ";\n";
}

}  // namespace quenk::shell
