#pragma once
// URI and origin rules of the window shell: which pages count as the app's
// own, and where a navigation may go. Pure functions, no GTK.
#include <optional>
#include <string>
#include <string_view>

#include "shell/capability.hpp"

namespace quenk::shell {

// The app scheme (kAppScheme, kAppHost) is declared in capability.hpp.
inline constexpr std::string_view kFileScheme = "quenkfile";  // local files for the page

struct UriParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, no brackets
    int port = -1;       // -1 = none given
    std::string path;    // still percent-encoded
    std::string query;   // without '?', empty when none
};

std::optional<UriParts> parse_uri(std::string_view uri);

// "scheme://host[:port]"; empty for URIs without a host (data:, about:).
std::string origin_of(std::string_view uri);

// The app's own scheme, or plain http on 127.0.0.1 / localhost at any port.
bool is_trusted_page_uri(std::string_view uri);

// Schemes handed to the desktop's browser or mail program.
bool is_external_scheme(std::string_view uri);

enum class NavDecision { allow, open_external, block };

// A top-level navigation of a window whose first page was `home_uri`:
// app windows stay on the origin of their first page (a data: page only on
// itself); web panes browse freely. `new_window` is a request to open a
// new window (target=_blank, window.open): never a new web view.
NavDecision decide_navigation(bool web_pane, std::string_view home_uri,
                              std::string_view target_uri, bool new_window);

}  // namespace quenk::shell
