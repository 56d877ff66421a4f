#include "shell/windows.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "base/main_thread.hpp"
#include "shell/bridge_script.hpp"
#include "shell/capability.hpp"
#include "shell/event_hub.hpp"
#include "shell/external_open.hpp"
#include "shell/file_drop.hpp"
#include "shell/gl_renderer.hpp"
#include "shell/ipc.hpp"
#include "shell/ipc_signal.hpp"
#include "shell/menu.hpp"
#include "shell/origin.hpp"
#include "shell/paint_mode.hpp"
#include "shell/signal_connections.hpp"
#include "shell/test_hooks.hpp"
#include "shell/web_contexts.hpp"

namespace quenk::shell {
namespace {

class GtkShellWindow;

std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> g_windows;
std::vector<std::function<void(const std::string&)>> g_destroy_listeners;

bool net_wm_supports_maximize(GtkWidget* w) {
  GdkScreen* screen = gtk_widget_get_screen(w);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SCREEN(screen))
    return gdk_x11_screen_supports_net_wm_hint(screen,
                                               gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
#endif
  (void)screen;
  return true;
}

// The placeholder's colour: the background of the starting and diagnostics
// pages (#0b0d12).
constexpr double kPlaceholderRgb[3] = {0x0b / 255.0, 0x0d / 255.0, 0x12 / 255.0};

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(const WindowOptions& o) : label_(o.label), kind_(o.kind), home_uri_(o.url) {}

  const std::string& label() const override { return label_; }
  WindowKind kind() const override { return kind_; }
  GtkWindow* gtk_window() const override { return window_; }
  WebKitWebView* web_view() const override { return view_; }

  void build(const WindowOptions& o) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, o.title.c_str());
    gtk_window_set_default_size(window_, o.width, o.height);
    gtk_window_set_resizable(window_, o.resizable);
    gtk_window_set_decorated(window_, o.decorations);
    gtk_window_set_keep_above(window_, o.always_on_top);
    always_on_top_ = o.always_on_top;
    if (o.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (!o.focused) gtk_window_set_focus_on_map(window_, FALSE);
    if (o.min_width > 0 || o.min_height > 0) {
      GdkGeometry g{};
      g.min_width = o.min_width;
      g.min_height = o.min_height;
      gtk_window_set_geometry_hints(window_, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    if (o.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(GTK_WIDGET(window_), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
      // Until its first page has drawn, the window shows a plain placeholder
      // in the pages' background colour rather than the black of a window
      // with nothing in it (a loaded machine can take seconds to start the
      // web process). Where nothing composes the window, transparency cannot
      // show anyway and the placeholder stays under the page.
      signals_.connect(window_, "draw", G_CALLBACK(on_draw_placeholder), this);
      // Before even that first draw (the program busy, the machine loaded),
      // the X server fills what the window shows: with the same colour.
      signals_.connect(window_, "realize", G_CALLBACK(on_realize_ground), nullptr);
    }

    g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    ucm_ = ucm;  // the web view keeps it alive as long as this window
    init_script_ = o.init_script;
    init_script_world_ = o.init_script_world;
    add_user_scripts();
    if (kind_ == WindowKind::app) {
      webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kIpcHandlerName, nullptr);
      signals_.connect(ucm, "script-message-with-reply-received::quenkIpc", G_CALLBACK(on_ipc_message), this);
      webkit_settings_set_enable_webgl(settings, TRUE);
      webkit_settings_set_enable_media_stream(settings, TRUE);
      webkit_settings_set_enable_webaudio(settings, TRUE);
      webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
      webkit_settings_set_enable_mediasource(settings, TRUE);
    }
    if (web_views_compose_on_cpu())
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (!o.user_agent.empty()) webkit_settings_set_user_agent(settings, o.user_agent.c_str());
    if (const char* dev = g_getenv("QUENK_DEVTOOLS"); dev && g_strcmp0(dev, "1") == 0) {
      webkit_settings_set_enable_developer_extras(settings, TRUE);
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                         kind_ == WindowKind::app ? app_web_context() : pane_web_context(),
                                         "user-content-manager", ucm, "settings", settings, nullptr));
    if (o.transparent) {
      // Where nothing composes the window, a transparent page shows black
      // until its styles arrive: the page's ground is the placeholder's
      // colour there instead.
      const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
      GdkRGBA ground{0, 0, 0, 0};
      if (!composited) ground = GdkRGBA{kPlaceholderRgb[0], kPlaceholderRgb[1], kPlaceholderRgb[2], 1.0};
      webkit_web_view_set_background_color(view_, &ground);
    }

    signals_.connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    signals_.connect(view_, "create", G_CALLBACK(on_create), this);
    signals_.connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    signals_.connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    signals_.connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    signals_.connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    if (kind_ == WindowKind::app) attach_file_drop(GTK_WIDGET(view_), label_);
    signals_.connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    signals_.connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (o.with_menu) {
      if (GtkWidget* bar = build_app_menu_bar(window_))
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    test_hooks::emit_line({{"hook", "window-created"},
                           {"label", label_},
                           {"url", o.url},
                           {"title", o.title},
                           {"width", o.width},
                           {"height", o.height},
                           {"kind", kind_ == WindowKind::app ? "app" : "web-pane"},
                           {"gl_compositing", webkit_settings_get_hardware_acceleration_policy(settings) !=
                                                  WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER}});
    webkit_web_view_load_uri(view_, o.url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (o.maximized) maximize();
    if (o.focused) gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  void maximize() override {
    gtk_window_maximize(window_);
    const bool emulate = !net_wm_supports_maximize(GTK_WIDGET(window_));
    if (emulate) emulate_maximize(true);
    test_hooks::emit_line({{"hook", "window-maximized"}, {"label", label_}, {"emulated", emulate}});
  }
  void unmaximize() override {
    gtk_window_unmaximize(window_);
    if (emulated_max_) emulate_maximize(false);
  }
  bool is_maximized() const override { return emulated_max_ || (state_ & GDK_WINDOW_STATE_MAXIMIZED); }
  void toggle_maximize() override { is_maximized() ? unmaximize() : maximize(); }
  void minimize() override { gtk_window_iconify(window_); }
  void unminimize() override { gtk_window_deiconify(window_); }
  bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
  void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
  void set_focus() override { gtk_window_present(window_); }
  bool is_focused() const override { return gtk_window_is_active(window_); }
  void set_always_on_top(bool on) override {
    always_on_top_ = on;
    gtk_window_set_keep_above(window_, on);
  }
  bool is_always_on_top() const override { return always_on_top_; }
  void set_fullscreen(bool on) override {
    on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
  }
  bool is_fullscreen() const override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
  void close() override { gtk_window_close(window_); }

  void go_home(const std::string& url) override {
    home_uri_ = url;
    // The bridge's allow list follows the origins trusted now.
    webkit_user_content_manager_remove_all_scripts(ucm_);
    add_user_scripts();
    test_hooks::emit_line({{"hook", "window-home"}, {"label", label_}, {"url", url}});
    webkit_web_view_load_uri(view_, url.c_str());
  }
  const std::string& home() const override { return home_uri_; }
  void stop_page() override { webkit_web_view_terminate_web_process(view_); }

  std::optional<std::string> start_dragging() override {
    if (!press_valid_) return std::string("no mouse press to drag from");
    press_valid_ = false;
    gtk_window_begin_move_drag(window_, static_cast<gint>(press_button_), press_x_, press_y_, press_time_);
    return std::nullopt;
  }

 private:
  // The bridge goes only into top documents of our exact origins: the
  // user script's allow list names their hosts (it cannot name a port),
  // and the script itself compares the exact origin before it defines
  // anything.
  void add_user_scripts() {
    if (kind_ == WindowKind::app) {
      const std::vector<std::string> origins = trusted_origins();
      const std::string script = bridge_script(invoke_key(), label_, origins) + gl_renderer_script();
      const std::vector<std::string> patterns = bridge_allow_list(origins);
      std::vector<const gchar*> allow;
      for (const auto& p : patterns) allow.push_back(p.c_str());
      allow.push_back(nullptr);
      g_autoptr(WebKitUserScript) us =
          webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
      webkit_user_content_manager_add_script(ucm_, us);
    }
    if (!init_script_.empty()) {
      g_autoptr(WebKitUserScript) us =
          init_script_world_.empty()
              ? webkit_user_script_new(init_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
              : webkit_user_script_new_for_world(init_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 init_script_world_.c_str(), nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm_, us);
    }
  }

  void emulate_maximize(bool on) {
    // Without a window manager that knows _NET_WM_STATE, fill the
    // monitor's work area ourselves and remember the old geometry.
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* mon =
        gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
    if (!mon) mon = gdk_display_get_monitor(display, 0);
    if (on && !emulated_max_ && mon) {
      gtk_window_get_position(window_, &saved_x_, &saved_y_);
      gtk_window_get_size(window_, &saved_w_, &saved_h_);
      GdkRectangle r;
      gdk_monitor_get_workarea(mon, &r);
      gtk_window_move(window_, r.x, r.y);
      gtk_window_resize(window_, r.width, r.height);
      emulated_max_ = true;
    } else if (!on && emulated_max_) {
      gtk_window_resize(window_, saved_w_, saved_h_);
      gtk_window_move(window_, saved_x_, saved_y_);
      emulated_max_ = false;
    }
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = target ? target : "";
    // New-window requests (target=_blank, window.open): never a new web
    // view; web links go to the desktop's browser.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      if (is_external_scheme(uri)) open_external_uri(uri, nullptr);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A file the page made and saves (a download link over its own blob:
    // address) is a download, never a navigation.
    if (self->kind_ == WindowKind::app && uri.rfind("blob:", 0) == 0) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // Any frame's navigation, judged on where it goes (the request), not
    // on the page it leaves, before a single byte is requested.
    const NavDecision d = decide_navigation(self->kind_ == WindowKind::web_pane, self->home_uri_, uri, false);
    if (d == NavDecision::allow) return FALSE;
    test_hooks::emit_line(
        {{"hook", "navigation-refused"}, {"label", self->label_}, {"url", test_hooks::clip(uri)}});
    // Only a link the user followed goes to the browser; a page cannot
    // send one there by script.
    if (d == NavDecision::open_external && webkit_navigation_action_is_user_gesture(action))
      open_external_uri(uri, nullptr);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Checked again when a main-frame document commits (or is redirected):
  // an app window shows only its home page or a page of our exact
  // origins; anything else is replaced by the home page at once.
  void check_main_frame(WebKitWebView* view) {
    if (kind_ != WindowKind::app) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && committed_page_allowed(home_uri_, uri)) return;
    test_hooks::emit_line(
        {{"hook", "navigation-refused"}, {"label", label_}, {"url", test_hooks::clip(uri ? uri : "")}});
    webkit_web_view_stop_loading(view);
    webkit_web_view_load_uri(view, home_uri_.c_str());
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    // Requests that slipped past the policy: never a new web view.
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    if (uri && is_external_scheme(uri)) open_external_uri(uri, nullptr);
    return nullptr;
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    const bool trusted = window_page_trusted(*self);
    const bool known = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                       WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ||
                       WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) ||
                       WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
    if (trusted && known)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    forget_event_listeners(self->label_);
    // Stopped on purpose (stop_page): whoever stopped it loads what comes next.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    if (ev == WEBKIT_LOAD_REDIRECTED) {
      self->check_main_frame(view);
    } else if (ev == WEBKIT_LOAD_COMMITTED) {
      // A new document: its listeners start afresh.
      forget_event_listeners(self->label_);
      self->check_main_frame(view);
    } else if (ev == WEBKIT_LOAD_FINISHED) {
      if (!self->page_drawn_) {
        self->page_drawn_ = true;
        gtk_widget_queue_draw(GTK_WIDGET(self->window_));
      }
      const char* uri = webkit_web_view_get_uri(view);
      test_hooks::emit_line(
          {{"hook", "page-loaded"}, {"label", self->label_}, {"url", test_hooks::clip(uri ? uri : "")}});
    }
  }

  // The window's own background on the X server: shown from the moment it
  // maps until the program draws into it (a transparent window's is none,
  // which shows black where nothing composes the screen).
  static void on_realize_ground(GtkWidget* widget, gpointer) {
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window || gdk_screen_is_composited(gtk_widget_get_screen(widget))) return;
    const GdkRGBA ground{kPlaceholderRgb[0], kPlaceholderRgb[1], kPlaceholderRgb[2], 1.0};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk_window, &ground);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static gboolean on_draw_placeholder(GtkWidget* widget, cairo_t* cr, gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    if (self->page_drawn_ && gdk_screen_is_composited(gtk_widget_get_screen(widget))) return FALSE;
    cairo_save(cr);
    cairo_set_source_rgb(cr, kPlaceholderRgb[0], kPlaceholderRgb[1], kPlaceholderRgb[2]);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;  // the window's children draw over it
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    if (ev->type == GDK_BUTTON_PRESS) {
      self->press_valid_ = true;
      self->press_button_ = ev->button;
      self->press_x_ = static_cast<gint>(ev->x_root);
      self->press_y_ = static_cast<gint>(ev->y_root);
      self->press_time_ = ev->time;
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self_ptr) {
    static_cast<GtkShellWindow*>(self_ptr)->state_ = ev->new_window_state;
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<GtkShellWindow*>(self_ptr);
    const std::string label = self->label_;
    forget_event_listeners(label);
    test_hooks::emit_line({{"hook", "window-destroyed"}, {"label", label}});
    auto it = g_windows.find(label);
    std::unique_ptr<GtkShellWindow> keep;
    if (it != g_windows.end()) {
      keep = std::move(it->second);
      g_windows.erase(it);
    }
    for (auto& fn : g_destroy_listeners) fn(label);
    // `keep` (this object) goes away here; GTK owns the widgets.
  }

  // Handlers that point at this window: gone with it, even while its
  // widgets are still being torn down.
  SignalConnections signals_;
  std::string label_;
  WindowKind kind_;
  std::string home_uri_;
  std::string init_script_;
  std::string init_script_world_;
  WebKitUserContentManager* ucm_ = nullptr;  // held by the web view
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  bool always_on_top_ = false;
  bool emulated_max_ = false;
  int saved_x_ = 0, saved_y_ = 0, saved_w_ = 0, saved_h_ = 0;
  bool page_drawn_ = false;  // the first page finished loading
  bool press_valid_ = false;
  guint press_button_ = 0;
  gint press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
};

}  // namespace

bool valid_window_label(std::string_view label) {
  if (label.empty()) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '/' || c == ':';
  });
}

Window* create_window(const WindowOptions& opts, std::string* error) {
  QUENK_MAIN_THREAD_ONLY();
  auto fail = [&](std::string text) -> Window* {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (!valid_window_label(opts.label))
    return fail("window label '" + opts.label + "' may hold only letters, digits, '-', '_', '/' and ':'");
  if (g_windows.count(opts.label)) return fail("a window with label '" + opts.label + "' already exists");
  if (!parse_uri(opts.url)) return fail("invalid url: " + opts.url.substr(0, 200));
  auto w = std::make_unique<GtkShellWindow>(opts);
  GtkShellWindow* raw = w.get();
  g_windows.emplace(opts.label, std::move(w));
  raw->build(opts);
  return raw;
}

Window* find_window(std::string_view label) {
  QUENK_MAIN_THREAD_ONLY();
  auto it = g_windows.find(label);
  return it == g_windows.end() ? nullptr : it->second.get();
}

Window* window_for_view(WebKitWebView* view) {
  for (auto& [label, w] : g_windows)
    if (w->web_view() == view) return w.get();
  return nullptr;
}

bool window_page_trusted(const Window& w) {
  if (w.kind() != WindowKind::app || !window_has_capability(w.label())) return false;
  const char* page = webkit_web_view_get_uri(w.web_view());
  return page && origin_allowed(page);
}

std::vector<std::string> window_labels() {
  QUENK_MAIN_THREAD_ONLY();
  std::vector<std::string> out;
  for (auto& [label, w] : g_windows) out.push_back(label);
  return out;
}

void on_window_destroyed(std::function<void(const std::string& label)> fn) {
  g_destroy_listeners.push_back(std::move(fn));
}

}  // namespace quenk::shell
