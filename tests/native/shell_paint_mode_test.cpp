// Which GL renderer names count as software GL, where the web views paint on
// the CPU (the page's terminal keeps its GPU renderer off the same names).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/paint_mode.hpp"

using quenk::shell::is_software_gl;

TEST(ShellPaintMode, SoftwareRasterizersAreKnownByNameInAnyCase) {
  struct Case {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"LLVMPIPE (LLVM 19.1.7, 128 bits)", true},
      {"softpipe", true},
      {"Google SwiftShader", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"lavapipe", true},
      {"Microsoft Basic Render Driver", true},
      {"", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_software_gl(c.renderer), c.software) << c.renderer;
}

// WebKit blinks the focused field's caret endlessly: the page would repaint
// twice a second at rest. The caret's blink period is made a day.
TEST(ShellPaintMode, TheTextCaretIsSteady) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  GtkSettings* s = gtk_settings_get_default();
  ASSERT_NE(s, nullptr);
  g_object_set(s, "gtk-cursor-blink-time", 1200, nullptr);
  quenk::shell::steady_text_caret();
  gint ms = 0;
  g_object_get(s, "gtk-cursor-blink-time", &ms, nullptr);
  EXPECT_EQ(ms, quenk::shell::kSteadyCaretBlinkMs);
}
