#pragma once
// What the diagnostics page shows, gathered when it is built: the Node.js
// searches and probes run again, the server script search, the sidecar log.
#include <optional>
#include <string>

#include "shell/diagnostics_page.hpp"

namespace quenk {

shell::DiagnosticsInputs gather_diagnostics_inputs(const std::optional<std::string>& startup_error);

}  // namespace quenk
