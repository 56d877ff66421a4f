/*
 * Connects the tray icon to the application: creates it, refreshes it with new usage figures and
 * routes menu clicks to the supplied actions. Creation and refresh both take title and menu from
 * the tray model, so the icon starts out looking as it does for an empty provider list.
 */
#include "app/usage_tray.hpp"

#include <nlohmann/json.hpp>

#include "shell/event_hub.hpp"
#include "shell/window_shell.hpp"

namespace quenk {

TrayActions shell_tray_actions() {
  TrayActions actions;
  actions.emit = [](std::string_view event) { shell::emit_event(event, nullptr); };
  actions.show_main_window = [] { shell::bring_main_window_forward(); };
  return actions;
}

std::unique_ptr<shell::TrayIcon> create_usage_tray(const AppConfig* config, TrayActions actions,
                                                   const std::vector<std::string>& libraries,
                                                   std::string* error) {
  shell::TrayIconOptions options;
  options.id = kTrayId;
  options.tooltip = kTrayTooltip;
  options.title = tray_title({});
  options.menu = tray_menu_model({});
  // Without a configured icon the options keep their own defaults.
  if (config && !config->default_icon_rgba.empty()) {
    options.icon_rgba = config->default_icon_rgba;
    options.icon_size = AppConfig::kIconSize;
  }
  options.on_menu_event = [actions = std::move(actions)](const std::string& id) {
    handle_tray_menu_event(id, actions);
  };
  options.libraries = libraries;
  return shell::create_tray_icon(options, error);
}

std::optional<base::Error> update_usage_tray(TrayState& state, const std::vector<TrayProvider>& providers) {
  using base::ErrorCode;
  // Held across both calls, so two updates cannot leave the title of one beside the menu of the
  // other.
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.icon) return base::Error{ErrorCode::unavailable, "tray not initialized"};
  // A returned value is the error text; an empty optional means success.
  if (auto err = state.icon->set_title(tray_title(providers)))
    return base::Error{ErrorCode::unavailable, *err};
  // The tooltip is never changed.
  if (auto err = state.icon->set_menu(tray_menu_model(providers)))
    return base::Error{ErrorCode::unavailable, *err};
  return std::nullopt;
}

// Ids of provider rows match nothing here and are ignored. Each action is tested first because
// calling an empty std::function throws.
void handle_tray_menu_event(const std::string& id, const TrayActions& actions) {
  if (id == kTrayRefreshId || id == kTraySettingsId) {
    if (actions.emit) actions.emit(id == kTrayRefreshId ? "cu-tray-refresh" : "cu-tray-open-settings");
    return;
  }
  if (id == kTrayShowId && actions.show_main_window) actions.show_main_window();
}

}  // namespace quenk
