/*
 * Builds a panel icon on top of an indicator library loaded at run time. Creation loads the
 * library, writes the picture as a PNG into a temporary folder, makes the indicator and hands all
 * of it to one tray object, which then sets the first title and menu. Each menu item carries its
 * own id and a shared pointer to the caller's handler, so a click travels from the GTK signal to
 * that handler with the id. Destroying the tray object releases the indicator and menu and removes
 * the temporary folder.
 */
#include "shell/tray_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cctype>

#include "shell/app_core.hpp"
#include "shell/indicator_library.hpp"
#include "shell/main_thread.hpp"
#include "shell/text_split.hpp"

namespace quenk::shell {
namespace {

constexpr const char* kIconName = "quenkdesk-tray";

using MenuHandler = std::function<void(const std::string&)>;

// One per enabled ordinary item, owned by its signal connection. The shared pointer keeps the
// handler alive for as long as a connected item exists, even past the tray object.
struct Activation {
  std::shared_ptr<MenuHandler> handler;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* a = static_cast<const Activation*>(data);
  // Calling an empty std::function throws, so a tray created without a handler ignores clicks
  // here.
  if (*a->handler) (*a->handler)(a->id);
}

void on_quit_activate(GtkMenuItem*, gpointer) { request_exit(0); }

// Returns a new widget with a floating reference, which the menu takes over when the item is
// appended.
GtkWidget* make_item(const TrayMenuItem& item, const std::shared_ptr<MenuHandler>& handler) {
  if (item.kind == TrayMenuItem::Kind::separator) return gtk_separator_menu_item_new();
  GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(mi, item.enabled);
  const std::string accel = gtk_accelerator_text(item.accelerator);
  if (!accel.empty()) {
    guint key = 0;
    GdkModifierType mods = static_cast<GdkModifierType>(0);
    // Text that GTK cannot parse leaves key at 0, and the item is then shown without a shortcut.
    gtk_accelerator_parse(accel.c_str(), &key, &mods);
    // Shown next to the text only: the group belongs to no window, so no
    // key is bound; the panel reads the shortcut from it.
    static GtkAccelGroup* shown_only = gtk_accel_group_new();
    if (key != 0) gtk_widget_add_accelerator(mi, "activate", shown_only, key, mods, GTK_ACCEL_VISIBLE);
  }
  if (item.kind == TrayMenuItem::Kind::quit) {
    g_signal_connect(mi, "activate", G_CALLBACK(on_quit_activate), nullptr);
  } else if (item.enabled) {
    auto* a = new Activation{handler, item.id};
    // The destroy notifier frees the Activation when the connection goes away, which includes the
    // destruction of the item, so replacing a menu frees its old records.
    g_signal_connect_data(
        mi, "activate", G_CALLBACK(on_item_activate), a,
        [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
        static_cast<GConnectFlags>(0));
  }
  return mi;
}

// Writes the picture as <dir>/<kIconName>.png for the indicator, which
// takes icons by name from a folder. Returns the folder, or empty.
std::string write_icon(const std::vector<std::uint8_t>& rgba, int size) {
  // A 22 pixel icon needs exactly 22 * 22 * 4 = 1936 bytes. The cast comes first so that the
  // product is computed as size_t, not int.
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4) return {};
  g_autoptr(GError) err = nullptr;
  g_autofree char* dir = g_dir_make_tmp("quenk-tray-XXXXXX", &err);
  if (!dir) return {};
  // The pixbuf borrows the bytes of rgba without copying them, so it must not outlive this call.
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size,
                                                         size * 4, nullptr, nullptr);
  const std::string file = std::string(dir) + "/" + kIconName + ".png";
  if (!pixbuf || !gdk_pixbuf_save(pixbuf, file.c_str(), "png", &err, nullptr)) {
    g_rmdir(dir);
    return {};
  }
  return dir;
}

class IndicatorTray final : public TrayIcon {
 public:
  IndicatorTray(IndicatorApi api, IndicatorHandle* indicator, std::string icon_dir, MenuHandler handler)
      : api_(std::move(api)),
        indicator_(indicator),
        icon_dir_(std::move(icon_dir)),
        handler_(std::make_shared<MenuHandler>(std::move(handler))) {}

  ~IndicatorTray() override {
    // Drops the item from the bus; the menu goes with our reference.
    g_object_unref(indicator_);
    if (menu_) g_object_unref(menu_);
    if (!icon_dir_.empty()) {
      g_unlink((icon_dir_ + "/" + kIconName + ".png").c_str());
      g_rmdir(icon_dir_.c_str());
    }
  }

  std::optional<std::string> set_title(const std::string& title) override {
    QUENK_MAIN_THREAD_ONLY();
    api_.set_label(indicator_, title.c_str(), nullptr);
    return std::nullopt;
  }

  std::optional<std::string> set_menu(const TrayMenu& menu) override {
    QUENK_MAIN_THREAD_ONLY();
    GtkWidget* fresh = gtk_menu_new();
    // Turns the floating reference into one of our own, which is released when the menu is
    // replaced or the tray is destroyed.
    g_object_ref_sink(fresh);
    for (const auto& item : menu) gtk_menu_shell_append(GTK_MENU_SHELL(fresh), make_item(item, handler_));
    // Only shown items are exported to the panel.
    gtk_widget_show_all(fresh);
    // The indicator gets the new menu before the old one is destroyed, so it is not left pointing
    // at a dead widget.
    api_.set_menu(indicator_, GTK_MENU(fresh));
    if (menu_) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
    menu_ = fresh;
    return std::nullopt;
  }

 private:
  IndicatorApi api_;
  IndicatorHandle* indicator_;
  std::string icon_dir_;
  std::shared_ptr<MenuHandler> handler_;
  GtkWidget* menu_ = nullptr;
};

}  // namespace

// Modifiers are collected in the order given and the key goes last: "CmdOrCtrl+Shift+R" becomes
// "<Control><Shift>r". A single character is lowercased, but longer key names such as "F5" keep
// their case because GTK matches them exactly. If several parts are not modifiers the last one
// wins, and "Ctrl+Shift" gives an empty string.
std::string gtk_accelerator_text(const std::string& accelerator) {
  std::string out;
  std::string key;
  for (const auto& part : split_at(accelerator, '+')) {
    std::string lower;
    for (char c : part) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control") {
      out += "<Control>";
    } else if (lower == "shift") {
      out += "<Shift>";
    } else if (lower == "alt" || lower == "option") {
      out += "<Alt>";
    } else if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command") {
      out += "<Super>";
    } else {
      key = lower.size() == 1 ? lower : part;
    }
  }
  return key.empty() ? std::string() : out + key;
}

std::unique_ptr<TrayIcon> create_tray_icon(const TrayIconOptions& options, std::string* error) {
  QUENK_MAIN_THREAD_ONLY();
  const auto& names = options.libraries.empty() ? default_indicator_libraries() : options.libraries;
  auto api = load_indicator_api(names, error);
  if (!api) return nullptr;
  const std::string icon_dir = write_icon(options.icon_rgba, options.icon_size);
  IndicatorHandle* indicator =
      api->create(options.id.c_str(), icon_dir.empty() ? "" : kIconName, kIndicatorCategoryApplicationStatus);
  if (!indicator) {
    if (error) *error = "the indicator library made no indicator";
    return nullptr;
  }
  if (!icon_dir.empty()) {
    api->set_icon_theme_path(indicator, icon_dir.c_str());
    api->set_icon_full(indicator, kIconName, options.tooltip.c_str());
  }
  api->set_title(indicator, options.tooltip.c_str());
  api->set_status(indicator, kIndicatorStatusActive);
  // From here the tray object owns the indicator and the icon folder, so the early returns below
  // clean up through its destructor. The function table has been moved out of api and must not be
  // used again.
  auto tray = std::make_unique<IndicatorTray>(std::move(*api), indicator, icon_dir, options.on_menu_event);
  if (auto err = tray->set_title(options.title)) {
    if (error) *error = *err;
    return nullptr;
  }
  if (auto err = tray->set_menu(options.menu)) {
    if (error) *error = *err;
    return nullptr;
  }
  return tray;
}

}  // namespace quenk::shell
