// The command table: one registration line per feature, and the list of
// granted names still waiting for their command.
#include "app/commands/command_list.hpp"

#include "shell/shell_commands.hpp"

namespace quenk::commands {

// These are declared here without a feature header, so the compiler cannot compare them with their
// definitions: a different name, namespace or parameter type shows up only as a link error. A new
// feature needs both a declaration here and a call in all_commands().
void register_sidecar_commands(CommandTable& table);
void register_session_commands(CommandTable& table);
void register_ai_tool_commands(CommandTable& table);
void register_usage_commands(CommandTable& table);
void register_tray_commands(CommandTable& table);
void register_local_data_commands(CommandTable& table);
void register_desktop_commands(CommandTable& table);
void register_window_commands(CommandTable& table);

std::shared_ptr<const CommandTable> all_commands() {
  // The lambda runs on the first call, and the language makes concurrent first callers wait for
  // it. If a register function throws, the static stays unset and the next call starts over with a
  // fresh table.
  static const std::shared_ptr<const CommandTable> table = [] {
    // The table is mutable only inside this lambda; it leaves as a pointer to const, so callers
    // cannot add commands to the shared table.
    auto t = std::make_shared<CommandTable>();
    register_sidecar_commands(*t);
    register_session_commands(*t);
    register_ai_tool_commands(*t);
    register_usage_commands(*t);
    register_tray_commands(*t);
    register_local_data_commands(*t);
    register_desktop_commands(*t);
    register_window_commands(*t);
    shell::register_shell_commands(*t);
    return t;
  }();
  return table;
}

// One name per line, sorted; a feature that registers a name removes it here.
std::span<const std::string_view> commands_not_built() {
  // The returned span does not own the names, so the array must be static; an automatic one would
  // leave the caller with a dangling view. Nothing here sorts the list, so put a new name in its
  // place by hand, a shorter name before one that extends it, as with menu.remove and
  // menu.remove_at.
  static constexpr std::string_view names[] = {
      "app.bundle_type",
      "app.register_listener",
      "app.remove_listener",
      "clipboard.read_image",
      "clipboard.write_image",
      "image.from_bytes",
      "image.from_path",
      "image.new",
      "image.rgba",
      "image.size",
      "menu.append",
      "menu.create_default",
      "menu.get",
      "menu.insert",
      "menu.is_checked",
      "menu.is_enabled",
      "menu.items",
      "menu.new",
      "menu.popup",
      "menu.prepend",
      "menu.remove",
      "menu.remove_at",
      "menu.set_accelerator",
      "menu.set_as_app_menu",
      "menu.set_as_help_menu_for_nsapp",
      "menu.set_as_window_menu",
      "menu.set_as_windows_menu_for_nsapp",
      "menu.set_checked",
      "menu.set_enabled",
      "menu.set_icon",
      "menu.set_text",
      "menu.text",
      "notification.batch",
      "notification.cancel",
      "notification.create_channel",
      "notification.delete_channel",
      "notification.get_active",
      "notification.get_pending",
      "notification.list_channels",
      "notification.register_action_types",
      "notification.register_listener",
      "notification.remove_active",
      "path.basename",
      "path.dirname",
      "path.extname",
      "path.is_absolute",
      "path.join",
      "path.normalize",
      "path.resolve",
      "path.resolve_directory",
      "resources.close",
      "tray.get_by_id",
      "tray.new",
      "tray.remove_by_id",
      "tray.set_icon",
      "tray.set_icon_as_template",
      "tray.set_icon_with_as_template",
      "tray.set_menu",
      "tray.set_show_menu_on_left_click",
      "tray.set_temp_dir_path",
      "tray.set_title",
      "tray.set_tooltip",
      "tray.set_visible",
      "updater.download",
      "updater.install",
      "webview.webview_position",
      "webview.webview_size",
      "window.activity_name",
      "window.available_monitors",
      "window.current_monitor",
      "window.cursor_position",
      "window.monitor_from_point",
      "window.primary_monitor",
      "window.scene_identifier",
      "window.theme",
  };
  return names;
}

// Listing a name here neither registers nor refuses it, as the function only returns the names.
// Keep it in step with the capability: a command that gains a grant has to leave this list.
std::span<const std::string_view> commands_withheld() {
  static constexpr std::string_view names[] = {
      "open_web_pane",
      "set_main_window_always_on_top",
  };
  return names;
}

}  // namespace quenk::commands
