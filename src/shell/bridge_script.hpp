#pragma once
// The document-start script that defines the page's `desktopBridge`
// (names documented in bridge.md).
#include <string>
#include <string_view>

namespace quenk::shell {

// Name of the reply-capable script message handler the script posts to.
inline constexpr const char* kIpcHandlerName = "quenkIpc";

// The script for one window: `key` is the per-launch invoke key, `label`
// the window's label. Both are embedded as JSON string literals.
std::string bridge_script(std::string_view key, std::string_view label);

// A fresh random key (128 bits, hex), made once per launch.
std::string make_invoke_key();

}  // namespace quenk::shell
