/*
 * Packs the arguments into a fresh WindowOptions, returned by value for the caller to adjust
 * further.
 */
#include "shell/window_shape.hpp"

#include <utility>

namespace quenk::shell {

WindowOptions shaped_window_options(WindowKind kind, std::string label, std::string url, std::string title,
                                    WindowSize size) {
  WindowOptions o;
  o.kind = kind;
  o.label = std::move(label);
  o.url = std::move(url);
  o.title = std::move(title);
  o.width = size.width;
  o.height = size.height;
  // With both minimums at 0, the window gets no minimum-size hint.
  o.min_width = size.min_width;
  o.min_height = size.min_height;
  o.resizable = true;
  return o;
}

}  // namespace quenk::shell
