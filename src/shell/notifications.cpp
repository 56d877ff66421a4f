/*
 * Turns a page's request into a Notify call on the session bus and settles the reply once the
 * notification service answers. Bad input and a missing bus are answered at once, the rest from
 * the async callback.
 */
#include "shell/notifications.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/version.hpp"

namespace quenk::shell {
namespace {

// A missing or non-string value reads as "", so it counts as not given.
std::string field(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void send_notification(const nlohmann::json& args, Reply reply) {
  // Options may be wrapped or bare: {"options":{"title":"Done"}}, {"title":"Done"} and plain
  // "Done" all give the title "Done".
  nlohmann::json opts = args.is_object() && args.contains("options") ? args["options"] : args;
  std::string title, body;
  if (opts.is_string()) {
    title = opts.get<std::string>();
  } else if (opts.is_object()) {
    title = field(opts, "title");
    body = field(opts, "body");
  }
  // One of the two is enough; other argument types also end here, as both stay empty.
  if (title.empty() && body.empty()) {
    reply(
        commands::Outcome::error(base::ErrorCode::invalid_argument, "notification needs a title or a body"));
    return;
  }
  // Synchronous bus lookup is cheap (the connection is shared); the call itself is async.
  g_autoptr(GError) err = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    reply(commands::Outcome::error(base::ErrorCode::unavailable,
                                   std::string("notification: ") + (err ? err->message : "no session bus")));
    return;
  }
  const std::string app(kProductName);
  // 0 replaces no earlier notification, the null builders stand for empty actions and hints, and
  // -1 leaves the expiry to the server.
  GVariant* params = g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", title.c_str(), body.c_str(),
                                   nullptr, nullptr, -1);  // floating: the call takes it
  // On the heap because the call outlives this function; the callback's unique_ptr frees it on
  // both paths.
  auto* held = new Reply(std::move(reply));
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Reply> r(static_cast<Reply*>(data));
        g_autoptr(GError) e = nullptr;
        g_autoptr(GVariant) out = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &e);
        // Also reached when no answer comes within the 5000 ms limit.
        if (!out) {
          (*r)(commands::Outcome::error(base::ErrorCode::unavailable,
                                        std::string("notification: ") + (e ? e->message : "failed")));
          return;
        }
        (*r)(commands::Outcome::null());
      },
      held);
}

}  // namespace quenk::shell
