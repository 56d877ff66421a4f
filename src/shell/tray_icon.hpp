#pragma once
// Tray icons: an icon in the desktop's panel (StatusNotifierItem through the
// application-indicator library, shell/indicator_library.hpp) with a text
// next to it and a menu that opens on a click, the left one too.
//
// The menu is a plain model (TrayMenu); the caller builds it and gets the
// ids of activated items back. The predefined quit item runs the orderly
// exit (request_exit) itself. Without a panel that shows such icons the
// indicator stays registered on the session bus and appears once one starts.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenk::shell {

struct TrayMenuItem {
  enum class Kind { item, separator, quit };
  Kind kind = Kind::item;
  std::string id;           // reported on activation; empty for separators
  std::string text;         // shown as it is (no mnemonics)
  bool enabled = true;      // disabled items are shown greyed and send nothing
  std::string accelerator;  // shown next to the text only, e.g. "CmdOrCtrl+R"

  bool operator==(const TrayMenuItem&) const = default;
};
using TrayMenu = std::vector<TrayMenuItem>;

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // The text next to the icon. An error text when the desktop refused it.
  virtual std::optional<std::string> set_title(const std::string& title) = 0;
  // Replaces the whole menu. An error text when it could not be set.
  virtual std::optional<std::string> set_menu(const TrayMenu& menu) = 0;
};

struct TrayIconOptions {
  std::string id;       // the indicator's id on the bus
  std::string tooltip;  // the item's title (the panel's hover text where it has one)
  std::string title;    // the first text next to the icon
  TrayMenu menu;
  // Square RGBA picture, row-major (size * size * 4 bytes); empty: none.
  std::vector<std::uint8_t> icon_rgba;
  int icon_size = 0;
  // Called with the id of an activated, enabled item (not the quit item).
  std::function<void(const std::string& id)> on_menu_event;
  // Indicator libraries to try in order (default_indicator_libraries()).
  std::vector<std::string> libraries;
};

// Creates the icon. Without an indicator library: nullptr and `error`.
std::unique_ptr<TrayIcon> create_tray_icon(const TrayIconOptions& options, std::string* error);

// "CmdOrCtrl+R" -> GTK's "<Control>r"; empty when it names no key.
std::string gtk_accelerator_text(const std::string& accelerator);

}  // namespace quenk::shell
