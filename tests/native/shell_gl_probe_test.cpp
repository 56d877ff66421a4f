// Which GL renderer strings count as drawing on the CPU: there the windows
// draw without accelerated compositing.
#include <gtest/gtest.h>

#include <string>

#include "shell/gl_probe.hpp"

namespace {

struct Case {
  const char* renderer;
  bool software;
};

TEST(GlProbe, SoftwareRasterisersAreToldFromGpus) {
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"Mesa OffScreen / softpipe", true},
      {"Google SwiftShader", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"LAVAPIPE", true},
      {"Microsoft Basic Render Driver", true},
      {"", true},  // no GL context at all
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"SVGA3D; build: RELEASE;  LLVM;", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quenk::shell::is_software_gl_renderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
