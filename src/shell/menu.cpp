/*
 * Builds the menu bar from one static table and carries out the chosen items. Each item carries
 * its action in the signal's user data and its window as object data, which the activate handler
 * uses to find the target again. Editing commands go to that window's web view, window commands to
 * the window itself, and quitting to a handler installed from outside.
 */
#include "shell/menu.hpp"

#include <gdk/gdkkeysyms.h>
#include <webkit2/webkit2.h>

#include "base/version.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {
namespace {

// Quit does nothing while this is empty.
std::function<void()> g_quit;

enum class Action { about, quit, copy, paste, select_all, fullscreen, minimize, maximize, close_window };

struct Item {
  const char* label;  // nullptr = separator
  // Ignored for separators, which get no activate handler.
  Action action;
  // 0 means no shortcut is shown; F11 has a key but no modifiers.
  guint key;
  GdkModifierType mods;
};

struct Submenu {
  const char* title;
  std::vector<Item> items;
};

// The bar and app_menu_layout both read this table, so the text lines cannot drift from the menu
// that is built.
const std::vector<Submenu>& layout() {
  static const std::vector<Submenu> menus = {
      {"Quenkdesk",
       {{"About Quenkdesk", Action::about, 0, GdkModifierType(0)},
        {nullptr, Action::about, 0, GdkModifierType(0)},
        {"Quit", Action::quit, GDK_KEY_q, GDK_CONTROL_MASK}}},
      {"Edit",
       {{"Copy", Action::copy, GDK_KEY_c, GDK_CONTROL_MASK},
        {"Paste", Action::paste, GDK_KEY_v, GDK_CONTROL_MASK},
        {"Select All", Action::select_all, GDK_KEY_a, GDK_CONTROL_MASK}}},
      {"View",
       {{"Fullscreen", Action::fullscreen, GDK_KEY_F11, GdkModifierType(0)},
        {"Minimize", Action::minimize, GDK_KEY_m, GDK_CONTROL_MASK},
        {"Maximize", Action::maximize, 0, GdkModifierType(0)}}},
      {"Window",
       {{"Minimize", Action::minimize, GDK_KEY_m, GDK_CONTROL_MASK},
        {"Close Window", Action::close_window, GDK_KEY_w, GDK_CONTROL_MASK}}},
  };
  return menus;
}

// The stored pointer is only compared with the windows still registered, not dereferenced. A
// window that is gone therefore gives nullptr, and the actions must allow for that.
Window* owner_of(GtkWidget* item) {
  auto* gw = static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(item), "quenk-window"));
  for (const auto& label : window_labels()) {
    Window* w = find_window(label);
    if (w && w->gtk_window() == gw) return w;
  }
  return nullptr;
}

void show_about(GtkWindow* parent) {
  GtkWidget* dlg = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dlg), std::string(kProductName).c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dlg), std::string(kVersion).c_str());
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dlg), parent);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  // Any response, closing included, destroys the dialog; the handler's extra arguments are
  // ignored.
  g_signal_connect(dlg, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dlg);
}

void on_activate(GtkMenuItem* item, gpointer action_ptr) {
  // Undoes the GINT_TO_POINTER packing done when the item was connected.
  const auto action = static_cast<Action>(GPOINTER_TO_INT(action_ptr));
  Window* w = owner_of(GTK_WIDGET(item));
  WebKitWebView* view = w ? w->web_view() : nullptr;
  switch (action) {
    case Action::about:
      // About works without an owner window; the dialog then has no parent.
      show_about(w ? w->gtk_window() : nullptr);
      break;
    case Action::quit:
      if (g_quit) g_quit();
      break;
    case Action::copy:
      if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Action::paste:
      if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case Action::select_all:
      if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Action::fullscreen:
      // Reads the present state on each click, so the one item both enters and leaves fullscreen.
      if (w) w->set_fullscreen(!w->is_fullscreen());
      break;
    case Action::minimize:
      if (w) w->minimize();
      break;
    case Action::maximize:
      if (w) w->toggle_maximize();
      break;
    case Action::close_window:
      if (w) w->close();
      break;
  }
}

}  // namespace

void set_menu_quit_handler(std::function<void()> quit) { g_quit = std::move(quit); }

// Each call makes new widgets, while the layout table and the CSS provider are shared between
// calls.
GtkWidget* build_app_menu_bar(GtkWindow* window) {
  // F10 would otherwise open the menu bar instead of reaching the terminal.
  if (GtkSettings* s = gtk_settings_get_default()) g_object_set(s, "gtk-menu-bar-accel", "", nullptr);
  GtkWidget* bar = gtk_menu_bar_new();
  // The main window paints no background of its own (it is transparent);
  // the bar keeps the theme's opaque one so its labels stay readable.
  static GtkCssProvider* css = [] {
    // The static keeps this first reference until exit, so later bars can reuse the provider.
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, "menubar { background-color: @theme_bg_color; }", -1, nullptr);
    return p;
  }();
  // Added to this bar's own style context, so other menu bars keep their look.
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  for (const auto& sub : layout()) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title);  // no mnemonic: Alt keys stay with the page
    GtkWidget* menu = gtk_menu_new();
    for (const auto& it : sub.items) {
      GtkWidget* mi;
      if (!it.label) {
        mi = gtk_separator_menu_item_new();
      } else {
        mi = gtk_menu_item_new_with_label(it.label);
        if (it.key) {
          // Shown next to the label only; no accelerator is installed.
          GtkWidget* child = gtk_bin_get_child(GTK_BIN(mi));
          // The label is checked first because the accelerator call works only on a GtkAccelLabel.
          if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), it.key, it.mods);
        }
        // Stored without a reference or destroy notify: the item does not keep its window alive.
        g_object_set_data(G_OBJECT(mi), "quenk-window", window);
        // The action fits in the pointer itself, so there is nothing to allocate or free per item.
        g_signal_connect(mi, "activate", G_CALLBACK(on_activate),
                         GINT_TO_POINTER(static_cast<int>(it.action)));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // The bar comes back with a floating reference, which the container it is added to takes over.
  // Nothing here has been shown yet.
  return bar;
}

std::vector<std::string> app_menu_layout() {
  std::vector<std::string> out;
  for (const auto& sub : layout()) {
    std::string line = std::string(sub.title) + ":";
    bool first = true;
    for (const auto& it : sub.items) {
      // The first item follows a space and the rest a comma, as in "Quenkdesk: About Quenkdesk,
      // ---, Quit".
      line += first ? " " : ", ";
      first = false;
      line += it.label ? it.label : "---";
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace quenk::shell
