#pragma once
// What the AI-usage tray shows, as pure functions of what the page sends:
// the text next to the icon ("CL 43% · CX —") and the menu (a header per
// enabled provider, its buckets or its error, then the fixed items).
//
// The page sends `tray_update` {providers: [TrayProvider]}; each record is a
// JSON object (unknown keys ignored, a missing required field rejects the
// call naming it, an absent or null optional field is empty) or an array of
// exactly its fields in order (6 for TrayProvider, 3 for TrayBucket).
#include <optional>
#include <string>
#include <vector>

#include "base/commands/command_table.hpp"
#include "shell/tray_icon.hpp"

namespace quenk {

struct TrayBucket {
  std::string name;
  std::optional<double> pct;
  std::optional<std::string> reset_rel;  // already worded by the page ("in 2h")
};

struct TrayProvider {
  std::string id;     // "claude", "codex", ...
  std::string label;  // display name
  bool enabled = false;
  std::optional<double> top_pct;
  std::vector<TrayBucket> buckets;
  std::optional<std::string> error;  // shown instead of the buckets
};

// Menu ids of the fixed items.
inline constexpr const char* kTrayRefreshId = "cu_refresh";
inline constexpr const char* kTrayShowId = "cu_show";
inline constexpr const char* kTraySettingsId = "cu_settings";

// null: "—"; 0 < p < 1: "<1%"; else p rounded half away from zero (NaN as
// 0, clamped to the 64-bit signed range) followed by "%".
std::string percent_text(std::optional<double> p);

// One part per enabled provider, joined with " · "; "AI Usage" without any.
// A provider with an error (even an empty one): the first character of its
// label ("?" when empty), ": " and the first four characters of the error;
// otherwise the provider's short name in the usage provider registry ("CL"
// for id "claude", "CX" for "codex") or the label, a space and
// the percent text of top_pct. Characters are Unicode scalar values.
std::string tray_title(const std::vector<TrayProvider>& providers);

// Per enabled provider: header "hdr_<id>" (disabled), then either the error
// row "err_<id>" or one row "b_<id>_<n>" per bucket (disabled), then a
// separator; then "Refresh now", "Show Quenkdesk", "Usage settings…", a
// separator and the quit item "Quit Quenkdesk".
shell::TrayMenu tray_menu_model(const std::vector<TrayProvider>& providers);

// Reads the `providers` argument; throws commands::ArgumentError with the
// reader's text ("... expected struct TrayProvider with 6 elements", ...).
std::vector<TrayProvider> read_tray_providers(const commands::Args& args);

}  // namespace quenk
