/*
 * Asks the session bus two questions in turn: whether the watcher's name has an owner, and whether
 * that watcher reports a registered host. Failing to get a bus gives no_bus, while a failed call,
 * a timeout or a reply of the wrong type counts as missing. A second function turns the result
 * into a short code for callers.
 */
#include "shell/tray_host.hpp"

#include <gio/gio.h>

namespace quenk::shell {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

}  // namespace

TrayHost query_tray_host(std::chrono::milliseconds timeout) {
  g_autoptr(GError) err = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) return TrayHost::no_bus;
  const int ms = static_cast<int>(timeout.count());
  // The bus itself is asked first: a Get sent to a name without an owner could make the bus start
  // a service for it.
  g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, ms, nullptr, nullptr);
  gboolean has_owner = FALSE;
  if (owned) g_variant_get(owned, "(b)", &has_owner);
  if (!has_owner) return TrayHost::missing;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, ms, nullptr, nullptr);
  if (!reply) return TrayHost::missing;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // Get wraps the property in a variant, so the inner type is checked before it is read as a
  // boolean.
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return TrayHost::missing;
  return g_variant_get_boolean(value) ? TrayHost::present : TrayHost::missing;
}

const char* tray_host_code(TrayHost host) {
  switch (host) {
    case TrayHost::present:
      return nullptr;
    case TrayHost::missing:
      return "no_tray_host";
    case TrayHost::no_bus:
      return "no_session_bus";
  }
  return nullptr;
}

}  // namespace quenk::shell
