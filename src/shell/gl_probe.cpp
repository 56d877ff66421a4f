/*
 * Reads the GL_RENDERER string from a throwaway 1x1 window and searches it for names of CPU
 * rasterisers. The string is held in a function static with no lock, so the verdict and the page
 * script both rest on a single probe.
 */
#include "shell/gl_probe.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "shell/test_hooks.hpp"

namespace quenk::shell {
namespace {

// Names in GL renderer strings of rasterisers that run on the CPU.
constexpr std::array<std::string_view, 7> kSoftwareRasterisers = {
    "llvmpipe", "softpipe", "swiftshader",           "software rasterizer",
    "swrast",   "lavapipe", "microsoft basic render"};

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, so bytes above 127 must arrive as unsigned
  // char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string probe_renderer() {
  GdkWindowAttr attr{};
  attr.window_type = GDK_WINDOW_TOPLEVEL;
  attr.wclass = GDK_INPUT_OUTPUT;
  attr.width = 1;
  attr.height = 1;
  GdkWindow* window = gdk_window_new(nullptr, &attr, 0);
  if (window == nullptr) return {};
  std::string renderer;
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(window, &error);
  // Realize runs only when creation succeeded, so at most one of the two calls sets error and one
  // free is enough.
  if (context != nullptr && gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    // glGetString needs a current context and may return null; the text is copied before the
    // context goes.
    if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = text;
    gdk_gl_context_clear_current();
  }
  if (error != nullptr) g_error_free(error);
  if (context != nullptr) g_object_unref(context);
  gdk_window_destroy(window);
  return renderer;
}

}  // namespace

bool is_software_gl_renderer(std::string_view renderer) {
  if (renderer.empty()) return true;
  const std::string text = lower(renderer);
  // Substring match on lowered text: "LLVMPIPE (256 bits)" contains "llvmpipe" and counts as
  // software.
  return std::any_of(kSoftwareRasterisers.begin(), kSoftwareRasterisers.end(),
                     [&](std::string_view name) { return text.find(name) != std::string::npos; });
}

const std::string& gl_renderer() {
  static std::optional<std::string> renderer;
  // The optional tells "not probed yet" from "probed, no GL", so an empty result is not probed
  // again.
  if (!renderer) {
    renderer = probe_renderer();
    test_hooks::emit_line(
        {{"hook", "gl-renderer"}, {"renderer", *renderer}, {"software", is_software_gl_renderer(*renderer)}});
  }
  return *renderer;
}

bool software_gl() { return is_software_gl_renderer(gl_renderer()); }

std::string gl_renderer_script() {
  return "window.__quenkGlRenderer = " + nlohmann::json(gl_renderer()).dump() + ";\n";
}

}  // namespace quenk::shell
