#pragma once
// Whether this display's OpenGL is drawn on the CPU (Mesa's llvmpipe and
// softpipe, SwiftShader, ...; as under Xvfb, in many VMs and over remote
// desktops) or there is no OpenGL at all. There, accelerated compositing
// in the web views costs far more memory and CPU than it saves, so the
// windows draw without it (the page's terminal picks its DOM renderer on
// the same evidence). Probed once, on the main thread, after GTK is up.
#include <string>
#include <string_view>

namespace quenk::shell {

// True for a GL renderer string that names a software rasteriser, and for
// an empty one (no GL context could be made).
bool is_software_gl_renderer(std::string_view renderer);

// The display's GL renderer string ("" when no context can be made); the
// first call makes a throwaway context, later calls answer from memory.
const std::string& gl_renderer();

// is_software_gl_renderer(gl_renderer()).
bool software_gl();

// The script line that names the renderer to the shell's own pages (as
// `__quenkGlRenderer`): the web view shows pages a fixed name instead, and
// the terminal keeps its GPU renderer off software GL by this one.
std::string gl_renderer_script();

}  // namespace quenk::shell
