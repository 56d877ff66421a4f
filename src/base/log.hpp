#pragma once
// Logging facade. Records carry a level and a target ("app_lib" for the
// application shell). By default they are written nowhere; QUENK_LOG=stderr
// sends them to the standard error as "LEVEL target: message" lines.
// Tests may install a capturing sink. Callable from any thread.
#include <functional>
#include <string>
#include <string_view>

namespace quenk::log {

enum class Level { error, warn, info };

inline constexpr std::string_view kAppTarget = "app_lib";

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Replaces the sink; an empty function restores the default (environment) sink.
// Returns the previous custom sink (empty when the default was active).
Sink set_sink(Sink sink);

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view message, std::string_view target = kAppTarget) {
  write(Level::error, target, message);
}
inline void warn(std::string_view message, std::string_view target = kAppTarget) {
  write(Level::warn, target, message);
}
inline void info(std::string_view message, std::string_view target = kAppTarget) {
  write(Level::info, target, message);
}

std::string_view level_name(Level level);

}  // namespace quenk::log
