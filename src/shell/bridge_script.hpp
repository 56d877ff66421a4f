#pragma once
// The document-start script that defines the page's `desktopBridge`
// (names documented in bridge.md).
#include <string>
#include <string_view>
#include <vector>

namespace quenk::shell {

// Name of the reply-capable script message handler the script posts to.
inline constexpr const char* kIpcHandlerName = "quenkIpc";

// The script for one window: `key` is the per-launch invoke key, `label`
// the window's label. Both are embedded as JSON string literals. The script
// defines nothing on a page whose origin ("scheme://host[:port]") is not one
// of `origins`.
std::string bridge_script(std::string_view key, std::string_view label,
                          const std::vector<std::string>& origins);

// URL patterns for the user script's allow list: the hosts of `origins`
// ("http://127.0.0.1/*", "quenkapp://localhost/*"); the exact port is
// checked by the script itself.
std::vector<std::string> bridge_allow_list(const std::vector<std::string>& origins);

// A fresh random key (128 bits, hex), made once per launch.
std::string make_invoke_key();

}  // namespace quenk::shell
