#pragma once
// The name of this display's GL renderer (GL_RENDERER of a context GTK
// makes on it), found once on the main thread; empty when there is no GL.
// The web view shows pages a fixed name instead of the real one, so the shell
// hands this one to its own pages: the terminal uses it to keep its GPU
// renderer off software GL, where that renderer is slower than the DOM.
#include <string>

namespace quenk::shell {

std::string gl_renderer_name();

// The script line that gives the page the name (as `__quenkGlRenderer`).
std::string gl_renderer_script();

}  // namespace quenk::shell
