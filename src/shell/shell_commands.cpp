/*
 * Builds the commands a page can call for its window, events, links, clipboard, notifications,
 * updates and the process, and adds them to the shared command table. entries() pairs each name
 * with a handler, many of them made by small adapters: constant gives a fixed answer,
 * window_command finds the calling window first, on_window and action wrap what is done with it,
 * and later passes on a Reply for answers that come after the handler has returned. The handlers
 * hold no window between calls; they look it up by label each time.
 */
#include "shell/shell_commands.hpp"

#include <functional>

#include "base/version.hpp"
#include "shell/app_core.hpp"
#include "shell/event_hub.hpp"
#include "shell/external_open.hpp"
#include "shell/notifications.hpp"
#include "shell/updater.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {
namespace {

using json = nlohmann::json;
using commands::Args;
using commands::CommandContext;
using commands::Outcome;
using commands::RunOn;

// GTK measures in logical units, so both sizes are multiplied by the scale factor to give device
// pixels: 800x600 at scale 2 is reported as 1600x1200. The outer size includes the window
// manager's frame and needs a GdkWindow; before the window is realized there is none, and the
// answer is 0x0.
json size_of(GtkWindow* gw, bool outer) {
  int w = 0, h = 0;
  if (outer) {
    GdkWindow* gdkw = gtk_widget_get_window(GTK_WIDGET(gw));
    if (gdkw) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gdkw, &r);
      w = r.width;
      h = r.height;
    }
  } else {
    gtk_window_get_size(gw, &w, &h);
  }
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
  return {{"width", w * scale}, {"height", h * scale}};
}

// In device pixels like size_of. Outer is the corner of the window manager's frame, inner that of
// the window's own area; both are 0,0 until the window is realized.
json position_of(GtkWindow* gw, bool outer) {
  int x = 0, y = 0;
  GdkWindow* gdkw = gtk_widget_get_window(GTK_WIDGET(gw));
  if (gdkw) {
    if (outer) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gdkw, &r);
      x = r.x;
      y = r.y;
    } else {
      gdk_window_get_origin(gdkw, &x, &y);
    }
  }
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
  return {{"x", x * scale}, {"y", y * scale}};
}

// One command per line: name and body, on the main thread.
struct Entry {
  const char* name;
  commands::Handler handler;
};

// A command on the calling window; an unknown label is refused.
commands::Handler window_command(std::function<Outcome(Window&)> fn) {
  // The lookup happens on each call, not when the table is built, because the window may have
  // closed since. The reference given to fn is meant for that call only and must not be kept.
  return [fn = std::move(fn)](CommandContext& cc, const Args&) {
    Window* w = find_window(cc.window_label);
    if (!w) return Outcome::error(base::ErrorCode::not_found, "window " + cc.window_label + " not found");
    return fn(*w);
  };
}
// A query or action on the calling window.
commands::Handler on_window(std::function<json(Window&)> fn) {
  return window_command([fn = std::move(fn)](Window& w) { return Outcome::value(fn(w)); });
}
commands::Handler action(std::function<void(Window&)> fn) {
  // An action has no result, so the page gets a default-made json, which is null.
  return on_window([fn = std::move(fn)](Window& w) {
    fn(w);
    return json();
  });
}
// The value is fixed when the table is built, and the caller's window is not looked up.
commands::Handler constant(json v) {
  return [v = std::move(v)](CommandContext&, const Args&) { return Outcome::value(v); };
}
// gboolean is an int, so without this the page would get the number 1 instead of true.
bool gtk_flag(gboolean v) { return v != FALSE; }

// A command that settles from a callback (D-Bus, network, clipboard).
commands::Handler later(std::function<void(const Args&, Reply)> fn) {
  return [fn = std::move(fn)](CommandContext& cc, const Args& a) {
    // fn may use the Reply before it returns, as process.hold_quit does, or keep it for a
    // callback; in both cases the handler itself returns later() and the answer travels through
    // the Reply.
    fn(a, cc.answer_later());
    return Outcome::later();
  };
}

std::vector<Entry> entries() {
  return {
      // app
      {"app.version", constant(std::string(kVersion))},
      {"app.name", constant(std::string(kProductName))},
      {"app.identifier", constant(std::string(kIdentifier))},
      {"app.shell_version", constant(std::string(kVersion))},
      {"app.supports_multiple_windows", constant(true)},
      // event
      {"event.listen",
       [](CommandContext& cc, const Args& a) {
         // Listening is recorded under the caller's own label, so a page subscribes only its own
         // window; event.emit_to takes its target from the arguments instead.
         listen_event(cc.window_label, a.text("event"));
         return Outcome::null();
       }},
      {"event.unlisten",
       [](CommandContext& cc, const Args& a) {
         unlisten_event(cc.window_label, a.text("event"));
         return Outcome::null();
       }},
      {"event.emit",
       [](CommandContext&, const Args& a) {
         const std::string name = a.text("event");
         const json* payload = a.optional_value("payload");
         // An event without a payload is still emitted, with null in its place.
         emit_event(name, payload ? *payload : json(nullptr));
         return Outcome::null();
       }},
      {"event.emit_to",
       [](CommandContext&, const Args& a) {
         const std::string target = a.text("target");
         const std::string name = a.text("event");
         const json* payload = a.optional_value("payload");
         emit_event_to(target, name, payload ? *payload : json(nullptr));
         return Outcome::null();
       }},
      // window (always the caller's own)
      {"window.maximize", action([](Window& w) { w.maximize(); })},
      {"window.unmaximize", action([](Window& w) { w.unmaximize(); })},
      {"window.toggle_maximize", action([](Window& w) { w.toggle_maximize(); })},
      {"window.internal_toggle_maximize", action([](Window& w) { w.toggle_maximize(); })},
      {"window.unminimize", action([](Window& w) { w.unminimize(); })},
      {"window.show", action([](Window& w) { w.show(); })},
      {"window.set_focus", action([](Window& w) { w.set_focus(); })},
      {"window.is_maximized", on_window([](Window& w) { return json(w.is_maximized()); })},
      {"window.is_minimized", on_window([](Window& w) { return json(w.is_minimized()); })},
      {"window.is_focused", on_window([](Window& w) { return json(w.is_focused()); })},
      {"window.is_fullscreen", on_window([](Window& w) { return json(w.is_fullscreen()); })},
      {"window.is_always_on_top", on_window([](Window& w) { return json(w.is_always_on_top()); })},
      {"window.is_visible", on_window([](Window& w) {
         return json(gtk_flag(gtk_widget_is_visible(GTK_WIDGET(w.gtk_window()))));
       })},
      {"window.is_decorated",
       on_window([](Window& w) { return json(gtk_flag(gtk_window_get_decorated(w.gtk_window()))); })},
      {"window.is_resizable",
       on_window([](Window& w) { return json(gtk_flag(gtk_window_get_resizable(w.gtk_window()))); })},
      {"window.is_closable", on_window([](Window&) { return json(true); })},
      {"window.is_maximizable",
       on_window([](Window& w) { return json(gtk_flag(gtk_window_get_resizable(w.gtk_window()))); })},
      {"window.is_minimizable", on_window([](Window&) { return json(true); })},
      {"window.is_enabled", on_window([](Window& w) {
         return json(gtk_flag(gtk_widget_is_sensitive(GTK_WIDGET(w.gtk_window()))));
       })},
      {"window.title", on_window([](Window& w) {
         const char* t = gtk_window_get_title(w.gtk_window());
         // GTK gives null for a title that was never set, and a std::string must not be built from
         // null.
         return json(std::string(t ? t : ""));
       })},
      {"window.inner_size", on_window([](Window& w) { return size_of(w.gtk_window(), false); })},
      {"window.outer_size", on_window([](Window& w) { return size_of(w.gtk_window(), true); })},
      {"window.inner_position", on_window([](Window& w) { return position_of(w.gtk_window(), false); })},
      {"window.outer_position", on_window([](Window& w) { return position_of(w.gtk_window(), true); })},
      {"window.scale_factor",
       on_window([](Window& w) { return json(gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window()))); })},
      {"window.get_all_windows",
       [](CommandContext&, const Args&) { return Outcome::value(json(window_labels())); }},
      {"window.start_dragging", window_command([](Window& w) {
         // The returned optional holds the error text, so a set value means failure. This is why
         // the command uses window_command, whose function can return an error, and not action.
         if (auto err = w.start_dragging()) return Outcome::error(base::ErrorCode::unavailable, *err);
         return Outcome::null();
       })},
      {"webview.get_all_webviews",
       [](CommandContext&, const Args&) { return Outcome::value(json(window_labels())); }},
      {"webview.internal_toggle_devtools", window_command([](Window& w) {
         WebKitSettings* s = webkit_web_view_get_settings(w.web_view());
         // Checked first so that the page hears why no inspector opens.
         if (!webkit_settings_get_enable_developer_extras(s)) {
           return Outcome::error(base::ErrorCode::unavailable,
                                 "developer tools are off (start with QUENK_DEVTOOLS=1)");
         }
         webkit_web_inspector_show(webkit_web_view_get_inspector(w.web_view()));
         return Outcome::null();
       })},
      // shell
      {"shell.open",
       [](CommandContext&, const Args& a) {
         auto uri = uri_for_shell_open(a.text("path"));
         // An error in turning the path into a URI is passed on unchanged; a failure to open the
         // URI below becomes unavailable with its own text.
         if (!uri) return Outcome::error(uri.error);
         std::string err;
         if (!open_external_uri(*uri, &err)) return Outcome::error(base::ErrorCode::unavailable, err);
         return Outcome::null();
       }},
      // clipboard manager (text)
      {"clipboard.write_text",
       [](CommandContext&, const Args& a) {
         const std::string text = a.text("text");
         // The length counts bytes, not characters. GTK makes its own copy, so text may go away
         // when the handler returns.
         gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                                static_cast<gint>(text.size()));
         return Outcome::null();
       }},
      {"clipboard.read_text", later([](const Args&, Reply reply) {
         // GTK delivers the text through a C callback with a single data pointer, so the Reply is
         // moved to the heap and travels as that pointer.
         gtk_clipboard_request_text(
             gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
             [](GtkClipboard*, const gchar* text, gpointer p) {
               // Takes the Reply back from GTK and frees it once the answer is sent. A clipboard
               // without text answers null, which the page can tell from an empty text.
               std::unique_ptr<Reply> held(static_cast<Reply*>(p));
               (*held)(text ? Outcome::value(json(std::string(text))) : Outcome::null());
             },
             new Reply(std::move(reply)));
       })},
      // notification
      {"notification.is_permission_granted", constant(true)},
      {"notification.request_permission", constant("granted")},
      {"notification.permission_state", constant("granted")},
      {"notification.check_permissions", constant("granted")},
      {"notification.notify",
       later([](const Args& a, Reply reply) { send_notification(a.whole(), std::move(reply)); })},
      {"notification.show",
       later([](const Args& a, Reply reply) { send_notification(a.whole(), std::move(reply)); })},
      // updater
      {"updater.check", later([](const Args&, Reply reply) { updater_check(std::move(reply)); })},
      {"updater.download_and_install",
       later([](const Args&, Reply reply) { updater_download_and_install(std::move(reply)); })},
      // process
      // process: the page hears its answer before the exit steps run
      {"process.exit", later([](const Args& a, Reply reply) {
         // An absent or non-integer `code` exits with 0.
         const json& all = a.whole();
         // The tests run in this order because contains and the key lookup need an object, and
         // get<int> throws on a text. So 3 exits with 3, while "3" and 3.0, which is stored as a
         // float, exit with 0.
         const int code = all.is_object() && all.contains("code") && all["code"].is_number_integer()
                              ? all["code"].get<int>()
                              : 0;
         reply(Outcome::null());
         request_exit(code);
       })},
      {"process.hold_quit", later([](const Args&, Reply reply) {
         // The hold is requested before the reply, so the page does not hear its answer ahead of
         // that call.
         hold_quit();
         reply(Outcome::null());
       })},
      {"process.restart", later([](const Args&, Reply reply) {
         // Answered first, as in process.exit, since the restart ends this process.
         reply(Outcome::null());
         request_restart();
       })},
  };
}

}  // namespace

void register_shell_commands(commands::CommandTable& table) {
  // The handlers are moved out of the temporary list, which lives until the loop ends. All are
  // registered for the main thread because many call GTK, which must be used from there.
  for (auto& e : entries()) table.add({e.name, RunOn::main, std::move(e.handler)});
}

}  // namespace quenk::shell
