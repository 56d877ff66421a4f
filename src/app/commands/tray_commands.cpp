// The AI-usage tray's commands: the page sends each provider's usage, and
// asks whether the desktop shows the tray at all.
#include <chrono>

#include "app/usage_tray.hpp"
#include "base/app_context.hpp"
#include "base/commands/command_table.hpp"
#include "shell/tray_host.hpp"

namespace quenk::commands {

void register_tray_commands(CommandTable& table) {
  table.add({"tray_update", RunOn::main, [](CommandContext& cc, const Args& a) {
               // A malformed argument is refused before the tray is touched.
               const auto providers = read_tray_providers(a);
               if (!cc.app.tray) return Outcome::error(base::ErrorCode::unavailable, "tray not initialized");
               return Outcome::from(update_usage_tray(*cc.app.tray, providers));
             }});
  // {"shown": whether a panel shows tray icons, "code": null, or
  // "no_tray_host" (no StatusNotifier host: the tray icon goes nowhere) or
  // "no_session_bus"}. On the task pool: it waits on the session bus.
  table.add({"tray_host_status", RunOn::pool, [](CommandContext&, const Args&) {
               const auto host = shell::query_tray_host(std::chrono::milliseconds(1500));
               const char* code = shell::tray_host_code(host);
               nlohmann::ordered_json out;
               out["shown"] = host == shell::TrayHost::present;
               out["code"] = code ? nlohmann::ordered_json(code) : nlohmann::ordered_json(nullptr);
               return Outcome::value(out);
             }});
}

}  // namespace quenk::commands
