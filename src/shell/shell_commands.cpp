#include "shell/shell_commands.hpp"

#include <functional>
#include <map>

#include "app/version.hpp"
#include "shell/app_core.hpp"
#include "shell/event_hub.hpp"
#include "shell/external_open.hpp"
#include "shell/notifications.hpp"
#include "shell/updater.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {
namespace {

using json = nlohmann::json;
using Handler = std::function<void(const std::string& label, const json& args, Reply& reply)>;

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }
void ok(Reply& r, const json& v = nullptr) { r(true, dump(v)); }
void fail(Reply& r, std::string text) { r(false, std::move(text)); }

// Reads a required text argument; rejects naming the key and command.
bool text_arg(const json& args, const char* key, const std::string& cmd, std::string& out, Reply& r) {
    if (!args.is_object()) {
        fail(r, "invalid args for command " + cmd + ": expected an object");
        return false;
    }
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) {
        fail(r, std::string("invalid args `") + key + "` for command `" + cmd + "`: " +
                    (it == args.end() || it->is_null() ? "command " + cmd + " missing required key " + key
                                                       : "expected a string"));
        return false;
    }
    out = it->get<std::string>();
    return true;
}

Window* caller(const std::string& label, Reply& r) {
    Window* w = find_window(label);
    if (!w) fail(r, "window " + label + " not found");
    return w;
}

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

void window_op(const std::string& label, Reply& r, const std::function<json(Window&)>& fn) {
    if (Window* w = caller(label, r)) ok(r, fn(*w));
}

const std::map<std::string, Handler, std::less<>>& handlers() {
    static const std::map<std::string, Handler, std::less<>> table = {
        // app
        {"app.version", [](auto&, auto&, Reply& r) { ok(r, std::string(kVersion)); }},
        {"app.name", [](auto&, auto&, Reply& r) { ok(r, std::string(kProductName)); }},
        {"app.identifier", [](auto&, auto&, Reply& r) { ok(r, std::string(kIdentifier)); }},
        {"app.shell_version", [](auto&, auto&, Reply& r) { ok(r, std::string(kVersion)); }},
        {"app.supports_multiple_windows", [](auto&, auto&, Reply& r) { ok(r, true); }},
        // event
        {"event.listen",
         [](const std::string& label, const json& a, Reply& r) {
             std::string name;
             if (!text_arg(a, "event", "event.listen", name, r)) return;
             listen_event(label, name);
             ok(r);
         }},
        {"event.unlisten",
         [](const std::string& label, const json& a, Reply& r) {
             std::string name;
             if (!text_arg(a, "event", "event.unlisten", name, r)) return;
             unlisten_event(label, name);
             ok(r);
         }},
        {"event.emit",
         [](const std::string&, const json& a, Reply& r) {
             std::string name;
             if (!text_arg(a, "event", "event.emit", name, r)) return;
             emit_event(name, a.value("payload", json(nullptr)));
             ok(r);
         }},
        {"event.emit_to",
         [](const std::string&, const json& a, Reply& r) {
             std::string name, target;
             if (!text_arg(a, "target", "event.emit_to", target, r)) return;
             if (!text_arg(a, "event", "event.emit_to", name, r)) return;
             emit_event_to(target, name, a.value("payload", json(nullptr)));
             ok(r);
         }},
        // window (always the caller's own)
        {"window.maximize", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { w.maximize(); return json(); }); }},
        {"window.unmaximize", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { w.unmaximize(); return json(); }); }},
        {"window.toggle_maximize", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { w.toggle_maximize(); return json(); }); }},
        {"window.internal_toggle_maximize", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { w.toggle_maximize(); return json(); }); }},
        {"window.unminimize", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { w.unminimize(); return json(); }); }},
        {"window.show", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { w.show(); return json(); }); }},
        {"window.set_focus", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { w.set_focus(); return json(); }); }},
        {"window.is_maximized", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(w.is_maximized()); }); }},
        {"window.is_minimized", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(w.is_minimized()); }); }},
        {"window.is_focused", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(w.is_focused()); }); }},
        {"window.is_fullscreen", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(w.is_fullscreen()); }); }},
        {"window.is_always_on_top", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(w.is_always_on_top()); }); }},
        {"window.is_visible", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(w.gtk_window())))); }); }},
        {"window.is_decorated", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(static_cast<bool>(gtk_window_get_decorated(w.gtk_window()))); }); }},
        {"window.is_resizable", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(static_cast<bool>(gtk_window_get_resizable(w.gtk_window()))); }); }},
        {"window.is_closable", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window&) { return json(true); }); }},
        {"window.is_maximizable", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(static_cast<bool>(gtk_window_get_resizable(w.gtk_window()))); }); }},
        {"window.is_minimizable", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window&) { return json(true); }); }},
        {"window.is_enabled", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(w.gtk_window())))); }); }},
        {"window.title", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { const char* t = gtk_window_get_title(w.gtk_window()); return json(std::string(t ? t : "")); }); }},
        {"window.inner_size", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return size_of(w.gtk_window(), false); }); }},
        {"window.outer_size", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return size_of(w.gtk_window(), true); }); }},
        {"window.inner_position", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return position_of(w.gtk_window(), false); }); }},
        {"window.outer_position", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return position_of(w.gtk_window(), true); }); }},
        {"window.scale_factor", [](auto& l, auto&, Reply& r) { window_op(l, r, [](Window& w) { return json(gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window()))); }); }},
        {"window.get_all_windows", [](auto&, auto&, Reply& r) { ok(r, window_labels()); }},
        {"window.start_dragging",
         [](const std::string& l, const json&, Reply& r) {
             Window* w = caller(l, r);
             if (!w) return;
             if (auto err = w->start_dragging()) fail(r, *err);
             else ok(r);
         }},
        {"webview.get_all_webviews", [](auto&, auto&, Reply& r) { ok(r, window_labels()); }},
        {"webview.internal_toggle_devtools",
         [](const std::string& l, const json&, Reply& r) {
             Window* w = caller(l, r);
             if (!w) return;
             WebKitSettings* s = webkit_web_view_get_settings(w->web_view());
             if (!webkit_settings_get_enable_developer_extras(s)) {
                 fail(r, "developer tools are off (start with QUENK_DEVTOOLS=1)");
                 return;
             }
             webkit_web_inspector_show(webkit_web_view_get_inspector(w->web_view()));
             ok(r);
         }},
        // shell
        {"shell.open",
         [](const std::string&, const json& a, Reply& r) {
             std::string path, err;
             if (!text_arg(a, "path", "shell.open", path, r)) return;
             auto uri = uri_for_shell_open(path, &err);
             if (!uri) return fail(r, err);
             if (!open_external_uri(*uri, &err)) return fail(r, err);
             ok(r);
         }},
        // clipboard manager (text)
        {"clipboard.write_text",
         [](const std::string&, const json& a, Reply& r) {
             std::string text;
             if (!text_arg(a, "text", "clipboard.write_text", text, r)) return;
             gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                                    static_cast<gint>(text.size()));
             ok(r);
         }},
        {"clipboard.read_text",
         [](const std::string&, const json&, Reply& r) {
             auto* held = new Reply(std::move(r));
             gtk_clipboard_request_text(
                 gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                 [](GtkClipboard*, const gchar* text, gpointer p) {
                     std::unique_ptr<Reply> rep(static_cast<Reply*>(p));
                     if (text) (*rep)(true, dump(json(std::string(text))));
                     else (*rep)(true, "null");
                 },
                 held);
         }},
        // notification
        {"notification.is_permission_granted", [](auto&, auto&, Reply& r) { ok(r, true); }},
        {"notification.request_permission", [](auto&, auto&, Reply& r) { ok(r, "granted"); }},
        {"notification.permission_state", [](auto&, auto&, Reply& r) { ok(r, "granted"); }},
        {"notification.check_permissions", [](auto&, auto&, Reply& r) { ok(r, "granted"); }},
        {"notification.notify", [](auto&, const json& a, Reply& r) { send_notification(a, std::move(r)); }},
        {"notification.show", [](auto&, const json& a, Reply& r) { send_notification(a, std::move(r)); }},
        // updater
        {"updater.check", [](auto&, auto&, Reply& r) { updater_check(std::move(r)); }},
        {"updater.download_and_install", [](auto&, auto&, Reply& r) { updater_download_and_install(std::move(r)); }},
        // process
        {"process.exit",
         [](const std::string&, const json& a, Reply& r) {
             int code = 0;
             if (a.is_object() && a.contains("code") && a["code"].is_number_integer()) code = a["code"].get<int>();
             ok(r);
             request_exit(code);
         }},
        {"process.restart",
         [](const std::string&, const json&, Reply& r) {
             ok(r);
             request_restart();
         }},
    };
    return table;
}

}  // namespace

void run_shell_command(const std::string& window_label, const std::string& command, const json& args, Reply reply) {
    const auto& table = handlers();
    auto it = table.find(command);
    if (it == table.end()) {
        reply(false, "command " + command + " not implemented");
        return;
    }
    it->second(window_label, args, reply);
}

}  // namespace quenk::shell
