#pragma once
// Whether the desktop shows tray icons: a panel with tray support runs a
// StatusNotifier host and registers it with org.kde.StatusNotifierWatcher
// on the session bus. Without one the indicator library falls back to a
// window no panel shows, so the user sees no tray at all.
#include <chrono>

namespace quenk::shell {

enum class TrayHost {
  present,  // a watcher with a registered host
  missing,  // no watcher on the bus, or one without a host
  no_bus,   // no session bus to ask
};

// Asks the session bus (DBUS_SESSION_BUS_ADDRESS), each call waiting at
// most `timeout`. Blocks: call off the main thread.
TrayHost query_tray_host(std::chrono::milliseconds timeout);

// "no_tray_host", "no_session_bus", or nullptr when a host is present.
const char* tray_host_code(TrayHost host);

}  // namespace quenk::shell
