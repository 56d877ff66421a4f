#pragma once
// Handing a file, or the folder that holds it, to the desktop's launcher
// (xdg-open). The path goes to xdg-open as its one argument, never through
// a shell. The call returns once xdg-open has started (or failed to start);
// it is never waited for on the calling thread, and its exit status is not
// examined.
#include <optional>
#include <string>

#include "base/result.hpp"

namespace quenk::desktop {

// "file does not exist" (not-found) when the path's status cannot be read;
// the parent of a path without one (the root) succeeds without starting
// anything; a start failure gives the system's text (unavailable: no
// launcher to hand it to).
std::optional<base::Error> reveal_in_file_manager(const std::string& path);
std::optional<base::Error> open_with_default_app(const std::string& path);

}  // namespace quenk::desktop
