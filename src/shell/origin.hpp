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

// The app's own scheme, or exactly our running sidecar's origin
// (http://127.0.0.1:<its port>); see origin_allowed in capability.hpp.
bool is_trusted_page_uri(std::string_view uri);

// Schemes handed to the desktop's browser or mail program.
bool is_external_scheme(std::string_view uri);

enum class NavDecision { allow, open_external, block };

// A navigation of any frame of a window whose home page is `home_uri`,
// judged on the URI the navigation goes to (never on the page it leaves):
// app windows go only to their home page, to our exact origins (the app
// scheme and the running sidecar's origin), or to about:, data: and blob:
// documents that send no request (the commit check keeps the main frame off
// those); web links are handed to the desktop's browser. Web panes browse
// freely. `new_window` is a request to open a new window (target=_blank,
// window.open): never a new web view.
NavDecision decide_navigation(bool web_pane, std::string_view home_uri, std::string_view target_uri,
                              bool new_window);

// Whether an app window's main frame may show the document it committed:
// only its home page or a page of our exact origins.
bool committed_page_allowed(std::string_view home_uri, std::string_view committed_uri);

}  // namespace quenk::shell
