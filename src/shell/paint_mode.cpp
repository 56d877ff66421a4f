/*
 * Decides from the GL renderer's name whether web views paint and compose on the CPU, and
 * lengthens the caret's blink period. choose_paint_mode hands the painting choice to the web
 * processes through the environment and keeps the composition choice in g_compose_on_cpu, so it
 * must run before a web process starts or the flag is read.
 */
#include "shell/paint_mode.hpp"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "base/log.hpp"
#include "shell/gl_renderer.hpp"

namespace quenk::shell {
namespace {

// Read by the web processes, which inherit this process's environment.
constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// WebKit's own switch for composition; when the user set either, their
// choice stands.
constexpr const char* kCompositingVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";

bool g_compose_on_cpu = false;

constexpr std::array<std::string_view, 7> kSoftwareRasterizers = {
    "llvmpipe",
    "softpipe",
    "swiftshader",
    "software rasterizer",
    "swrast",
    "lavapipe",
    "microsoft basic render",
};

}  // namespace

bool is_software_gl(std::string_view renderer) {
  if (renderer.empty()) return true;
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Names are matched as substrings, since drivers add details: "llvmpipe (LLVM, 256 bits)" counts
  // as software.
  return std::any_of(kSoftwareRasterizers.begin(), kSoftwareRasterizers.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

void choose_paint_mode() {
  const bool painting_set = g_getenv(kCpuPaintingVariable) != nullptr;
  const bool compositing_set = g_getenv(kCompositingVariable) != nullptr;
  // With only one variable set, the other choice is still open and the renderer is asked for.
  if (painting_set && compositing_set) return;
  const std::string renderer = gl_renderer_name();
  if (!is_software_gl(renderer)) return;
  if (!painting_set) g_setenv(kCpuPaintingVariable, "1", FALSE);
  // A compositing variable that is set, even to an empty text, leaves this false.
  g_compose_on_cpu = !compositing_set;
  log::info("software GL (" + (renderer.empty() ? std::string("none") : renderer) +
            "): web views paint and compose on the CPU");
}

bool web_views_compose_on_cpu() { return g_compose_on_cpu; }

void steady_text_caret() {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return;
  gint ms = 0;
  g_object_get(s, "gtk-cursor-blink-time", &ms, nullptr);
  // Only ever lengthens the period: 1200 ms becomes 86400000, which still fits a gint.
  if (ms < kSteadyCaretBlinkMs) g_object_set(s, "gtk-cursor-blink-time", kSteadyCaretBlinkMs, nullptr);
}

}  // namespace quenk::shell
