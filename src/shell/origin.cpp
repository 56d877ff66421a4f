/*
 * Splits URIs with GLib and judges them by scheme, host and port: which pages are the shell's own,
 * and whether a navigation stays, goes to the desktop or is blocked. The rules are built on
 * parse_uri; text it cannot parse gives an empty origin and fails both scheme tests. No state is
 * kept here: the running sidecar's origin comes in through origin_allowed.
 */
#include "shell/origin.hpp"

#include <glib.h>

#include <algorithm>

namespace quenk::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return out;
}

int default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

}  // namespace

std::optional<UriParts> parse_uri(std::string_view uri) {
  std::string text(uri);
  g_autoptr(GUri) u =
      g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (!u) return std::nullopt;
  UriParts p;
  p.scheme = lower(g_uri_get_scheme(u) ? g_uri_get_scheme(u) : "");
  if (const char* h = g_uri_get_host(u)) p.host = lower(h);
  p.port = g_uri_get_port(u);
  if (const char* path = g_uri_get_path(u)) p.path = path;
  if (const char* q = g_uri_get_query(u)) p.query = q;
  return p;
}

std::string origin_of(std::string_view uri) {
  auto p = parse_uri(uri);
  if (!p || p->host.empty()) return {};
  std::string o = p->scheme + "://" + p->host;
  if (p->port >= 0 && p->port != default_port(p->scheme)) o += ":" + std::to_string(p->port);
  return o;
}

bool is_trusted_page_uri(std::string_view uri) {
  auto p = parse_uri(uri);
  if (!p) return false;
  if (p->scheme == kAppScheme) return p->host == kAppHost && p->port < 0;
  return origin_allowed(uri);
}

bool is_external_scheme(std::string_view uri) {
  auto p = parse_uri(uri);
  if (!p) return false;
  return p->scheme == "http" || p->scheme == "https" || p->scheme == "mailto" || p->scheme == "tel";
}

NavDecision decide_navigation(bool web_pane, std::string_view home_uri, std::string_view target_uri,
                              bool new_window) {
  // Decided before the pane kind, so this holds for web panes too: an https link goes to the
  // desktop, about:blank is blocked.
  if (new_window) return is_external_scheme(target_uri) ? NavDecision::open_external : NavDecision::block;
  if (web_pane) {
    auto p = parse_uri(target_uri);
    if (p && (p->scheme == "http" || p->scheme == "https" || p->scheme == "about" || p->scheme == "data" ||
              p->scheme == "blob"))
      return NavDecision::allow;
    // http and https were allowed above, so only mailto and tel still leave from here.
    return is_external_scheme(target_uri) ? NavDecision::open_external : NavDecision::block;
  }
  // The home page is compared as whole text, which lets a data: notice page be home although it
  // has no origin.
  if (target_uri == home_uri || is_trusted_page_uri(target_uri)) return NavDecision::allow;
  auto p = parse_uri(target_uri);
  // Documents made in the page itself: no request leaves it.
  if (p && (p->scheme == "about" || p->scheme == "blob" || p->scheme == "data") &&
      !origin_of(home_uri).empty())
    return NavDecision::allow;
  return is_external_scheme(target_uri) ? NavDecision::open_external : NavDecision::block;
}

bool committed_page_allowed(std::string_view home_uri, std::string_view committed_uri) {
  return committed_uri == home_uri || is_trusted_page_uri(committed_uri);
}

}  // namespace quenk::shell
