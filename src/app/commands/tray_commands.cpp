// The AI-usage tray's command: the page sends each provider's usage.
#include "app/usage_tray.hpp"
#include "base/app_context.hpp"
#include "base/commands/command_table.hpp"

namespace quenk::commands {

void register_tray_commands(CommandTable& table) {
  table.add({"tray_update", RunOn::main, [](CommandContext& cc, const Args& a) {
               // A malformed argument is refused before the tray is touched.
               const auto providers = read_tray_providers(a);
               if (!cc.app.tray) return Outcome::error("tray not initialized");
               auto err = update_usage_tray(*cc.app.tray, providers);
               return err ? Outcome::error(*err) : Outcome::null();
             }});
}

}  // namespace quenk::commands
