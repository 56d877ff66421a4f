// The window shell's entry: hands the shared states to the shell, wires the
// command dispatcher over the one command table behind the bridge's checks
// and the session events to the pages, then runs the shell until exit.
#include "app/window_shell_entry.hpp"

#include <memory>

#include "app/commands/command_list.hpp"
#include "app/diagnostics_inputs.hpp"
#include "app/instance_signal.hpp"
#include "app/sidecar_watch.hpp"
#include "app/usage_tray.hpp"
#include "base/commands/dispatcher.hpp"
#include "pty_manager/pty_manager.hpp"
#include "shell/main_thread.hpp"
#include "shell/window_shell.hpp"

namespace quenk {

int run_window_shell(AppContext& ctx, const sidecar::StartOptions& launch,
                     const std::shared_ptr<sidecar::LaunchThread>& first_launch,
                     const std::vector<std::string>& tray_libraries,
                     const std::function<std::optional<std::string>()>& replace_setup,
                     const std::function<bool()>& quit_signalled_before) {
  if (ctx.pty) ctx.pty->set_event_sink(shell::make_event_sink());
  ctx.emit = shell::make_event_sink();
  auto dispatcher =
      std::make_shared<commands::Dispatcher>(ctx, shell::make_executor(), commands::all_commands());
  shell::set_app_command_router(
      [dispatcher](std::string command, std::string args_json, std::string label, shell::Reply reply) {
        dispatcher->invoke(std::move(command), std::move(args_json), std::move(label), std::move(reply));
      });
  // Set-up creates the tray before the main window; a failure there is
  // logged by set-up, which goes on without a tray.
  shell::set_tray_setup([&ctx, &tray_libraries]() -> std::optional<std::string> {
    if (!ctx.tray) return std::nullopt;
    std::string error;
    auto icon = create_usage_tray(ctx.config.get(), shell_tray_actions(), tray_libraries, &error);
    if (!icon) return error;
    std::lock_guard<std::mutex> lock(ctx.tray->mutex);
    ctx.tray->icon = std::move(icon);
    return std::nullopt;
  });
  shell::RunOptions opts;
  opts.quit_signalled_before = quit_signalled_before;
  opts.setup = [&ctx, launch, first_launch, replace_setup]() -> std::optional<std::string> {
    if (replace_setup) return replace_setup();
    auto error = shell::setup_app(ctx, [&ctx] { return gather_diagnostics_inputs(ctx.startup_error); });
    if (error) return error;
    if (first_launch) {
      // The main window shows the starting page; the launch's result goes
      // to the main thread (whichever comes first, it or the exit steps,
      // owns its child).
      std::weak_ptr<sidecar::LaunchThread> weak = first_launch;
      first_launch->notify_when_done([&ctx, launch, weak] {
        shell::post_main([&ctx, launch, weak] {
          auto running = weak.lock();
          if (!running) return;
          if (auto started = running->take()) adopt_first_sidecar(ctx, launch, std::move(*started));
        });
      });
    } else {
      watch_sidecar(ctx, launch);
    }
    return std::nullopt;
  };
  // A second start asks this one to bring its window forward.
  InstanceListener second_starts;
  if (auto socket = instance_socket_path()) {
    second_starts.start(*socket, [] { shell::post_main([] { shell::bring_main_window_forward(); }); });
  }
  const int code = shell::run_app(ctx, std::move(opts));
  second_starts.stop();
  shell::set_app_command_router(nullptr);
  shell::set_tray_setup(nullptr);
  // The icon leaves the panel while GTK is still there.
  if (ctx.tray) {
    std::lock_guard<std::mutex> lock(ctx.tray->mutex);
    ctx.tray->icon.reset();
  }
  return code;
}

}  // namespace quenk
