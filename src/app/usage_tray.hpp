#pragma once
// The AI-usage tray icon: created once at set-up, then fed by the page with
// `tray_update`. Its menu leads back: "Refresh now" and "Usage settings…"
// become the events "cu-tray-refresh" and "cu-tray-open-settings" (payload
// null, to every window), "Show Quenkdesk" brings the main window forward,
// "Quit Quenkdesk" runs the orderly exit. Main thread only.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/usage_tray_model.hpp"
#include "base/app_config.hpp"
#include "base/result.hpp"
#include "shell/tray_icon.hpp"

namespace quenk {

inline constexpr const char* kTrayId = "cu-tray";
inline constexpr const char* kTrayTooltip = "Quenkdesk — AI usage";

// The tray slot shared through the app context: empty until set-up stores
// the icon, then kept for the whole run. Its lock is held for one whole
// `tray_update` and never together with another lock.
struct TrayState {
  std::mutex mutex;
  std::unique_ptr<shell::TrayIcon> icon;
};

// What the menu's items act on (the window shell's, in the program).
struct TrayActions {
  std::function<void(std::string_view event)> emit;  // with a null payload
  std::function<void()> show_main_window;            // show, focus, unminimise
};

// The program's actions: events to every window, the window labelled
// "quenkdesk" shown, focused and unminimised.
TrayActions shell_tray_actions();

// The icon with the title "AI Usage", only the fixed items, the default
// window icon of `config` (when it has one) and `actions` for its items.
// nullptr and `error` when the desktop offers no tray.
std::unique_ptr<shell::TrayIcon> create_usage_tray(const AppConfig* config, TrayActions actions,
                                                   const std::vector<std::string>& libraries,
                                                   std::string* error);

// Title, then the whole menu, for `providers`; "tray not initialized"
// (unavailable) when the slot is empty. A failure to set the title changes
// nothing else; a failure to set the menu leaves the new title (both
// unavailable: the desktop's tray refused).
std::optional<base::Error> update_usage_tray(TrayState& state, const std::vector<TrayProvider>& providers);

// The menu's handler: cu_refresh and cu_settings emit their events,
// cu_show brings the main window forward; any other id does nothing.
void handle_tray_menu_event(const std::string& id, const TrayActions& actions);

}  // namespace quenk
