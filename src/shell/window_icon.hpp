#pragma once
// The windows' icon: the product mark from the application configuration,
// handed to GTK as the default icon list, so every window the shell opens
// carries it (title bar, window list, switcher, dock). Main thread, after
// GTK is initialised.
#include <array>

#include "base/app_config.hpp"

namespace quenk::shell {

// The sizes handed to GTK (its X11 backend publishes none above 128); the
// window manager picks the one it needs.
inline constexpr std::array<int, 5> kWindowIconSizes = {16, 32, 48, 64, 128};

// Sets the default icon list: the configuration's default icon at its own
// size, the other sizes drawn from the same mark. Returns the number of
// images set (0 when the configuration holds no usable icon).
int apply_default_window_icon(const AppConfig& config);

}  // namespace quenk::shell
