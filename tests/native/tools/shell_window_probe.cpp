// Test helper: runs the window shell with one app window on a given URL and
// label (no sidecar, no application commands), so process tests can load
// the embedded page or a local test page and watch the test hooks.
//   shell_window_probe <label> <url>
#include <cstdio>
#include <string>

#include "base/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/windows.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <label> <url>\n", argv[0]);
        return 2;
    }
    quenk::AppContext ctx;
    ctx.run_exit_steps = [] {};
    const std::string label = argv[1], url = argv[2];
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
