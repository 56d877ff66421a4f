// Placeholder window shell: one plain window titled "Quenkdesk". Closing it
// (or SIGTERM/SIGINT/SIGHUP) ends the loop and runs the exit steps.
#include "app/window_shell_entry.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

namespace quenk {
namespace {

gboolean on_quit_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

}  // namespace

int run_window_shell(AppContext& ctx) {
  gtk_init(nullptr, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_quit_signal, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quenkdesk");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  if (ctx.run_exit_steps) ctx.run_exit_steps();
  return 0;
}

}  // namespace quenk
