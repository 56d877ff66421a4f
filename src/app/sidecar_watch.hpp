#pragma once
// Keeps the windows on a sidecar we own. When the sidecar we started ends
// while the application runs (a crash, an outside kill), the windows leave
// its origin at once (see shell/sidecar_origin.hpp) and a new sidecar is
// started with a new secret, on the same port when it is still free so the
// page keeps its origin and its stored state. The main window then loads the
// new sidecar, or the diagnostics page with the reason when it cannot start.
// After three restarts within a minute the diagnostics page stays. Main
// thread; the launch itself runs on a helper thread.
#include "app/sidecar_launcher.hpp"
#include "base/app_context.hpp"

namespace quenk {

// Main thread: the result of the first launch, which ran beside the window
// (app/sidecar_launch_thread.hpp). A sidecar that answered becomes ours: its
// child, port and secret go into ctx.sidecar, its origin is trusted, the main
// window leaves the starting page for its page, and it is watched as above.
// A failed launch puts the diagnostics page, with its reason, in the main
// window. While the application quits, the child is stopped instead.
void adopt_first_sidecar(AppContext& ctx, const sidecar::StartOptions& launch, sidecar::StartResult started);

// Starts watching ctx.sidecar's child (nothing to do without one). `launch`
// is what the first launch used (script, Node.js, ports); restarts use it too.
// `ctx` must outlive the event loop.
void watch_sidecar(AppContext& ctx, const sidecar::StartOptions& launch);

}  // namespace quenk
