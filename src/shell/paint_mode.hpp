#pragma once
// How the web views paint. On software GL (no GPU: Xvfb, many VMs and
// remote desktops) GL is emulated on the CPU, and WebKit's GPU painting pays
// for it twice: every new kind of drawing first compiles a shader program
// (seconds in all, early in a window's life, during which no frame is shown),
// and each frame then runs those programs in the emulator. Composing the
// page's layers with GL costs the same way: each frame is drawn in the
// emulator and read back for the window, and the emulator's code and buffers
// take about 150 MiB. There the web views paint on the CPU and compose
// nothing with GL, and keys show sooner; what they show is the same but for
// blurs behind see-through overlays (backdrop filters need GL composition).
// On a hardware GL context WebKit keeps its own choice.
#include <string_view>

namespace quenk::shell {

// Whether a GL renderer name is a software rasterizer (an empty name, no GL,
// counts as one). The page's terminal draws by the same rule.
bool is_software_gl(std::string_view renderer);

// Before the first web view: on software GL, has the web processes paint on
// the CPU and the web views go without GL composition, unless the
// environment already says how they paint. Runs on the main thread once GTK
// is up.
void choose_paint_mode();

// Whether choose_paint_mode turned GL composition off: each new web view's
// settings then ask for no hardware acceleration.
bool web_views_compose_on_cpu();

// The page keeps the focus in the terminal's hidden text field, and WebKit
// blinks a focused field's caret for as long as the window is open (without
// the blink timeout of GTK's own widgets): two repaints a second, each a
// frame of the view, at rest. The text caret is made steady instead (the
// terminal draws its own cursor, whose blink stops after a while): the
// blink period is made a day rather than the blink switched off, which
// measured worse at rest. Runs on the main thread once GTK is up.
inline constexpr int kSteadyCaretBlinkMs = 24 * 60 * 60 * 1000;
void steady_text_caret();

}  // namespace quenk::shell
