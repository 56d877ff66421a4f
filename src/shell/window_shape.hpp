#pragma once
// The shape every window of ours is set up in: a resizable window of one
// kind, with its label, page, title, inner size and least inner size, all
// else at the WindowOptions defaults (focused, not centred, not maximised,
// opaque, no menu, WebKit's user agent, no extra script). A window sets its
// own extras on the options before create_window. No GTK types.
#include <string>

#include "shell/windows.hpp"

namespace quenk::shell {

struct WindowSize {
  int width = 800, height = 600;      // inner size, logical pixels
  int min_width = 0, min_height = 0;  // least inner size; 0 = none
};

WindowOptions shaped_window_options(WindowKind kind, std::string label, std::string url, std::string title,
                                    WindowSize size);

}  // namespace quenk::shell
