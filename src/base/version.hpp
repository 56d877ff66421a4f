#pragma once
// Product identity compiled into the executable.
#include <string_view>

namespace quenk {
inline constexpr std::string_view kProductName = "Quenkdesk";
inline constexpr std::string_view kVersion = QUENK_VERSION;
inline constexpr std::string_view kIdentifier = "com.quenkdesk.terminal";
std::string_view version();
}  // namespace quenk
