// Test helper: runs the window shell with one app window on a given URL and
// label (no sidecar, no application commands), so process tests can load
// the embedded page or a local test page and watch the test hooks. A page on
// http://127.0.0.1:<port>/ stands for our sidecar: that exact origin is
// trusted as the sidecar's would be.
//   shell_window_probe <label> <url>
#include <cstdio>
#include <string>

#include "base/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/capability.hpp"
#include "shell/origin.hpp"
#include "shell/windows.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <label> <url>\n", argv[0]);
    return 2;
  }
  quenk::AppContext ctx;
  ctx.run_exit_steps = [] {};
  const std::string label = argv[1], url = argv[2];
  if (auto p = quenk::shell::parse_uri(url);
      p && p->scheme == "http" && p->host == "127.0.0.1" && p->port > 0)
    quenk::shell::set_sidecar_port(static_cast<uint16_t>(p->port));
  quenk::shell::RunOptions opts;
  opts.setup = [label, url]() -> std::optional<std::string> {
    quenk::shell::WindowOptions o;
    o.label = label;
    o.url = url;
    o.title = "probe";
    o.width = 900;
    o.height = 600;
    std::string error;
    if (!quenk::shell::create_window(o, &error)) return error;
    return std::nullopt;
  };
  return quenk::shell::run_app(ctx, std::move(opts));
}
