#pragma once
// Window registry: every top-level window of the application, by label.
//
// Main thread only. A window owns one web view. Windows of kind app share
// one persistent web context (site data under the identifier's data folder,
// so the page's local storage survives restarts), get the `desktopBridge`
// script and the app and file schemes; web_pane windows get a private
// context of their own, no bridge, no file access.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenk::shell {

enum class WindowKind { app, web_pane };

struct WindowOptions {
  std::string label;  // letters, digits, '-', '_', '/', ':'; unique
  std::string url;
  std::string title;
  int width = 800, height = 600;      // inner size, logical pixels
  int min_width = 0, min_height = 0;  // 0 = none
  bool resizable = true;
  bool transparent = false;  // no opaque background of its own
  bool decorations = true;
  bool focused = true;
  bool centered = false;
  bool maximized = false;
  bool always_on_top = false;
  bool with_menu = false;  // the application menu bar above the view
  WindowKind kind = WindowKind::app;
  std::string user_agent;         // empty = WebKit's own
  std::string init_script;        // extra document-start script (top frame)
  std::string init_script_world;  // its script world; empty = the page's own
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual WindowKind kind() const = 0;
  virtual GtkWindow* gtk_window() const = 0;
  virtual WebKitWebView* web_view() const = 0;

  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual void toggle_maximize() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual bool is_minimized() const = 0;
  virtual void show() = 0;
  virtual void set_focus() = 0;
  virtual bool is_focused() const = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual bool is_always_on_top() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual void close() = 0;  // as if the user closed it
  // Moves the window with the mouse, from the last button press on its
  // view. Error text when there was no press to start from.
  virtual std::optional<std::string> start_dragging() = 0;
  // Makes `url` the window's home page and loads it; an App window's
  // bridge script is made again for the origins trusted now.
  virtual void go_home(const std::string& url) = 0;
  // Ends the page at once (its web process is stopped: no script of it
  // runs and it sends nothing more); go_home or close follows.
  virtual void stop_page() = 0;
  virtual const std::string& home() const = 0;
};

// Creates, registers and shows a window. On failure returns nullptr and sets
// `error` (label in use, bad label, bad URL).
Window* create_window(const WindowOptions& opts, std::string* error);
Window* find_window(std::string_view label);
Window* window_for_view(WebKitWebView* view);
// True when `w` is an App window with the capability and the page it shows
// now is from an allowed origin: the test for anything beyond plain web use
// (file access, permission requests).
bool window_page_trusted(const Window& w);
std::vector<std::string> window_labels();

// Called with the label after a window is gone (user close or close()).
void on_window_destroyed(std::function<void(const std::string& label)> fn);

// Label rule shared with window creation.
bool valid_window_label(std::string_view label);

}  // namespace quenk::shell
