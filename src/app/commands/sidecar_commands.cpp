// quenk_sidecar_port and quenk_sidecar_ready: the port recorded at start-up.
#include "base/app_context.hpp"
#include "base/commands/command_table.hpp"

namespace quenk::commands {

namespace {

// Answers both sidecar commands from one port value, loaded afresh on each call. Port 0 covers
// having no sidecar as well as having no port recorded, and readiness is just a port other than 0.
uint16_t sidecar_port(const AppContext& app) { return app.sidecar ? app.sidecar->port.load() : 0; }

}  // namespace

void register_sidecar_commands(CommandTable& table) {
  table.add({"quenk_sidecar_port", RunOn::main, [](CommandContext& cc, const Args&) {
               return Outcome::value(nlohmann::json(sidecar_port(cc.app)));
             }});
  table.add({"quenk_sidecar_ready", RunOn::main, [](CommandContext& cc, const Args&) {
               return Outcome::value(nlohmann::json(sidecar_port(cc.app) != 0));
             }});
}

}  // namespace quenk::commands
