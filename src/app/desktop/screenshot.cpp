/*
 * Takes a screenshot of a region the user picks, by running an external tool that writes a PNG
 * file. take_interactive_screenshot starts a thread for the blocking capture and posts the result
 * back to the main thread, where the clipboard copy and the callback run. The capture picks a tool
 * from a fixed table, fills in the output path, waits for the tool and then judges the result by
 * exit status and file size.
 */
#include "app/desktop/screenshot.hpp"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "app/desktop/clipboard_image.hpp"
#include "base/child_process.hpp"
#include "shell/main_thread.hpp"

namespace quenk::desktop {
namespace {

const std::vector<ScreenshotTool>& tools() {
  // The order is the order of preference. In the sh entry <OUT> stands without quotes, because
  // fill_out_placeholder inserts the path already quoted.
  static const std::vector<ScreenshotTool> table = {
      {"flameshot", "flameshot", {"gui", "--raw", "--path", "<OUT>"}},
      {"sh", "grim", {"-c", "grim -g \"$(slurp)\" <OUT>"}},
      {"maim", "maim", {"-s", "<OUT>"}},
      {"scrot", "scrot", {"-s", "<OUT>"}},
      {"gnome-screenshot", "gnome-screenshot", {"-a", "-f", "<OUT>"}},
      {"spectacle", "spectacle", {"-r", "-b", "-n", "-o", "<OUT>"}},
  };
  return table;
}

constexpr std::string_view kOut = "<OUT>";
constexpr std::string_view kNoTool =
    "No screenshot tool found. Install one: flameshot · grim+slurp · maim · gnome-screenshot · spectacle · "
    "scrot";

// Runs `which` and waits for it, so it blocks briefly. A probe that cannot be started counts as
// not installed.
bool installed(std::string_view probe) {
  SpawnOptions options;
  options.program = "which";
  options.args = {std::string(probe)};
  options.stdout_to_null = true;
  options.stderr_to_null = true;
  auto [child, error] = ChildProcess::spawn(options);
  if (!child) return false;
  const int status = child->wait();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string replace_all(std::string_view text, std::string_view with) {
  std::string out;
  size_t from = 0;
  // The search goes on behind each placeholder in the source text, so a path that itself contains
  // <OUT> is not expanded again.
  for (size_t at; (at = text.find(kOut, from)) != std::string_view::npos; from = at + kOut.size()) {
    out.append(text.substr(from, at - from));
    out.append(with);
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::span<const ScreenshotTool> screenshot_tools() { return tools(); }

// For example, it's becomes 'it'\''s': the quote is closed, an escaped quote is added, and a new
// quoted part begins.
std::string shell_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::vector<std::string> fill_out_placeholder(const ScreenshotTool& tool, const std::string& out) {
  // Only sh parses its argument as a command line. For /a b/x.png it gets '/a b/x.png' within the
  // command, while maim gets the bare path as one argument, where added quotes would become part
  // of the file name.
  const bool through_shell = tool.program == "sh";
  std::vector<std::string> args;
  for (std::string_view arg : tool.args) {
    if (arg == kOut)
      args.emplace_back(out);
    else
      args.push_back(replace_all(arg, through_shell ? shell_single_quote(out) : out));
  }
  return args;
}

ScreenshotResult capture_interactive_screenshot() {
  auto folder = local_data::ensure_user_folder("screenshots");
  if (!folder) return {std::nullopt, folder.error};
  const auto out = *folder / ("quenk-" + std::to_string(local_data::millis_since_epoch()) + ".png");
  // Checked before any tool starts, so a path that could not be reported as text fails before the
  // user is asked to pick a region.
  if (!g_utf8_validate(out.native().data(), static_cast<gssize>(out.native().size()), nullptr))
    return {std::nullopt, base::Error{base::ErrorCode::invalid_data, "non-utf8 path"}};

  const ScreenshotTool* chosen = nullptr;
  for (const auto& tool : tools()) {
    if (installed(tool.probe)) {
      chosen = &tool;
      break;
    }
  }
  if (!chosen) return {std::nullopt, base::Error{base::ErrorCode::unavailable, std::string(kNoTool)}};

  SpawnOptions options;
  options.program = std::string(chosen->program);
  options.args = fill_out_placeholder(*chosen, out.native());
  auto [child, error] = ChildProcess::spawn(options);
  if (!child)
    return {std::nullopt,
            base::Error{base::ErrorCode::io, std::string(chosen->program) + " failed: " + error}};
  const int status = child->wait();
  // A tool that was killed or exited with a failure, as when the user cancels, counts as nothing
  // captured and not as an error.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};

  std::error_code ec;
  // The error_code form does not throw when the tool exited with 0 but left no file.
  const auto size = std::filesystem::file_size(out, ec);
  if (ec) return {};
  if (size == 0) {
    ::unlink(out.c_str());
    return {};
  }
  return {local_data::saved_file(out, size), std::nullopt};
}

void take_interactive_screenshot(std::function<void(ScreenshotResult)> done) {
  // mutable lets the captured values be moved on; in a const closure std::move would copy them.
  std::thread([done = std::move(done)]() mutable {
    ScreenshotResult shot = capture_interactive_screenshot();
    shell::post_main([done = std::move(done), shot = std::move(shot)]() mutable {
      // Runs before done, which takes shot by move. A failed clipboard copy does not change the
      // result handed over.
      if (shot.file) copy_image_file_to_clipboard(shot.file->filepath);
      done(std::move(shot));
    });
  }).detach();
}

}  // namespace quenk::desktop
