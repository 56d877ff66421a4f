#include "shell/paint_mode.hpp"

#include <glib.h>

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
  return std::any_of(kSoftwareRasterizers.begin(), kSoftwareRasterizers.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

void choose_paint_mode() {
  if (g_getenv(kCpuPaintingVariable) != nullptr) return;
  const std::string renderer = gl_renderer_name();
  if (!is_software_gl(renderer)) return;
  g_setenv(kCpuPaintingVariable, "1", FALSE);
  log::info("software GL (" + (renderer.empty() ? std::string("none") : renderer) +
            "): web views paint on the CPU");
}

}  // namespace quenk::shell
