#pragma once
// The interactive region screenshot: the first installed tool of
// kScreenshotTools lets the user pick a region and writes a PNG to
// ~/.quenkdesk/screenshots/quenk-<ms>.png, which then goes to the clipboard.
// The tool runs as long as the user takes to pick: it is waited for on a
// thread of its own, never on the main thread, so the windows keep
// repainting and answering meanwhile.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/local_data/user_data.hpp"
#include "base/result.hpp"

namespace quenk::desktop {

// One tool: the program run, the name looked up with `which` to see whether
// it is installed, and its arguments, where "<OUT>" stands for the output
// path.
struct ScreenshotTool {
  std::string_view program;
  std::string_view probe;
  std::vector<std::string_view> args;
};

// In the order they are tried: flameshot, grim+slurp (through sh), maim,
// scrot, gnome-screenshot, spectacle.
std::span<const ScreenshotTool> screenshot_tools();

// The path quoted for the POSIX shell: in single quotes, each single quote
// written as '\''.
std::string shell_single_quote(std::string_view text);

// The tool's arguments with every "<OUT>" replaced by `out`: a whole
// argument is the path untouched; inside the `sh -c` command line the path
// goes in shell-quoted.
std::vector<std::string> fill_out_placeholder(const ScreenshotTool& tool, const std::string& out);

struct ScreenshotResult {
  std::optional<local_data::SavedFile> file;  // none and no error: nothing captured
  std::optional<base::Error> error;
};

// Probes the tools in order; the first installed one is the only one run
// (if it then fails to start, the next is not tried). A tool that fails, or
// ends without a file, gives nothing; an empty file is deleted. Blocks until
// the tool ends: any thread but the main one. The picture is not yet on the
// clipboard.
ScreenshotResult capture_interactive_screenshot();

// Runs capture_interactive_screenshot on a thread of its own, then, on the
// main thread, puts the picture on the clipboard and hands the result to
// `done`. Main thread; returns at once.
void take_interactive_screenshot(std::function<void(ScreenshotResult)> done);

}  // namespace quenk::desktop
