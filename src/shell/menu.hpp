#pragma once
// The application menu: a menu bar above the main window's page with the
// submenus "Quenkdesk", "Edit", "View" and "Window". Items show their usual
// shortcuts, but none is installed as a GTK accelerator (nor F10 or mnemonic
// keys): every key reaches the page, where the terminal needs Ctrl+C,
// Ctrl+V, Ctrl+W, Ctrl+Q and the rest. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace quenk::shell {

// The quit item's action (orderly exit); set by the application core.
void set_menu_quit_handler(std::function<void()> quit);

// Builds the menu bar for `window`. Never returns nullptr.
GtkWidget* build_app_menu_bar(GtkWindow* window);

// The menu's layout as "Submenu: item, item, ..." lines (for tests).
std::vector<std::string> app_menu_layout();

}  // namespace quenk::shell
