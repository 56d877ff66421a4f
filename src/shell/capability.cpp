/*
 * Decides whether a window showing a given page may call a given command. The rules come from JSON
 * compiled into the program; the first query parses them into lists that stay unchanged
 * afterwards, so later queries only search them. The one value that changes at run time is the
 * sidecar port, set through set_sidecar_port, and while it is zero the remote origins are shut
 * out. check_capability runs the separate tests in a fixed order and turns the first one that
 * fails into the error the page receives.
 */
#include "shell/capability.hpp"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/commands/command_table.hpp"
#include "config/config_data.hpp"

namespace quenk::shell {
namespace {

// "scheme://host:$SIDECAR_PORT": that host, on the running sidecar's port only.
struct RemoteOrigin {
  std::string scheme;
  std::string host;
};

// Zero stands for no running sidecar. It is atomic because the port may be set on one thread while
// another checks an origin.
std::atomic<uint16_t> g_sidecar_port{0};
constexpr std::string_view kSidecarPortSuffix = ":$SIDECAR_PORT";

struct CapabilityData {
  std::vector<std::string> windows;
  std::vector<std::string> local_origins;  // "quenkapp://localhost"
  std::vector<RemoteOrigin> remote;
  std::vector<std::string> app_granted;  // table order
  std::vector<std::string> app_known;    // granted + not granted, sorted
  std::vector<std::string> families;     // sorted
  std::vector<std::string> granted;      // all granted names, sorted
};

// Parses "scheme://host:$SIDECAR_PORT" patterns of the data file.
RemoteOrigin parse_remote_pattern(const std::string& pattern) {
  auto sep = pattern.find("://");
  const size_t suffix = kSidecarPortSuffix.size();
  if (sep == std::string::npos || pattern.size() <= sep + 3 + suffix ||
      pattern.compare(pattern.size() - suffix, suffix, kSidecarPortSuffix) != 0)
    throw std::runtime_error("capability: bad origin pattern " + pattern);
  return {pattern.substr(0, sep), pattern.substr(sep + 3, pattern.size() - sep - 3 - suffix)};
}

// Throws on a missing key, a wrong type, a malformed remote pattern, a non-empty deny list or a
// double grant, so a bad data file stops the first query instead of granting something unintended.
CapabilityData load() {
  using nlohmann::json;
  json doc = json::parse(config_data::kCapabilityJson);
  CapabilityData d;
  d.windows = doc.at("windows").get<std::vector<std::string>>();
  d.local_origins = doc.at("origins").at("local").get<std::vector<std::string>>();
  for (const auto& p : doc.at("origins").at("remote").get<std::vector<std::string>>())
    d.remote.push_back(parse_remote_pattern(p));
  d.app_granted = doc.at("application").at("granted").get<std::vector<std::string>>();
  // The lists to be sorted are copies; app_granted itself must keep the file's order for
  // granted_app_commands.
  d.app_known = d.app_granted;
  for (const auto& n : doc.at("application").at("not_granted").get<std::vector<std::string>>())
    d.app_known.push_back(n);
  d.families = doc.at("shell").at("families").get<std::vector<std::string>>();
  d.granted = d.app_granted;
  for (const auto& [family, names] : doc.at("shell").at("granted").items())
    for (const auto& n : names.get<std::vector<std::string>>()) d.granted.push_back(family + "." + n);
  if (!doc.at("denied").empty()) throw std::runtime_error("capability: deny lists are not supported");
  // sorted_contains does a binary search on these three lists and gives wrong answers if one is
  // unsorted. The duplicate test below also relies on the sort, as it compares neighbours only.
  std::sort(d.app_known.begin(), d.app_known.end());
  std::sort(d.families.begin(), d.families.end());
  std::sort(d.granted.begin(), d.granted.end());
  if (std::adjacent_find(d.granted.begin(), d.granted.end()) != d.granted.end())
    throw std::runtime_error("capability: a command is granted twice");
  return d;
}

const CapabilityData& data() {
  // Loaded on first use, and C++ makes this initialisation thread-safe. If load throws, the object
  // stays uninitialised and the next call tries again.
  static const CapabilityData d = load();
  return d;
}

bool sorted_contains(const std::vector<std::string>& v, std::string_view s) {
  // Comparing as string views saves building a std::string for each lookup and gives the same byte
  // order as the sort in load.
  return std::binary_search(v.begin(), v.end(), s, [](const auto& a, const auto& b) {
    return std::string_view(a) < std::string_view(b);
  });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

struct ParsedUri {
  std::string scheme, host;
  int port = -1;
};

std::optional<ParsedUri> parse_uri(std::string_view uri) {
  // GLib needs a NUL-terminated string, which a string_view does not promise, hence the copy.
  std::string s(uri);
  g_autoptr(GUri) u = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::nullopt;
  ParsedUri p;
  p.scheme = g_uri_get_scheme(u) ? g_uri_get_scheme(u) : "";
  p.host = g_uri_get_host(u) ? g_uri_get_host(u) : "";
  // GLib gives -1 when the URI names no port. Without the scheme-normalising flag it does not fill
  // in a default such as 80, so "no port" stays distinct from every real port.
  p.port = g_uri_get_port(u);
  return p;
}

// "scheme://host[:port]" for messages; never the path or query.
std::string origin_text(std::string_view page_uri) {
  auto p = parse_uri(page_uri);
  if (!p || p->scheme.empty()) return "(unknown)";
  if (p->host.empty()) return p->scheme + ":";
  std::string out = p->scheme + "://" + p->host;
  if (p->port >= 0) out += ":" + std::to_string(p->port);
  return out;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // star is the position of the last '*' seen, and mark is where the text after its run begins.
  // With "a*c" and "abcc", the run first grows over 'b', then 'c' matches too early with text left
  // over, so the run grows to "bc" and the last 'c' completes the match.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++, mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and matching resumes just behind it.
      // mark only moves forward, so the loop ends.
      p = star + 1, t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool window_has_capability(std::string_view window_label) {
  const auto& d = data();
  return std::any_of(d.windows.begin(), d.windows.end(),
                     [&](const std::string& pat) { return glob_match(pat, window_label); });
}

bool origin_allowed(std::string_view page_uri) {
  auto p = parse_uri(page_uri);
  if (!p) return false;
  const auto& d = data();
  for (const auto& local : d.local_origins) {
    auto lp = parse_uri(local);
    if (lp && iequals(p->scheme, lp->scheme) && iequals(p->host, lp->host) && p->port < 0) return true;
  }
  // Read once, so the zero test and the comparisons below see the same port even if it is changed
  // meanwhile.
  const int port = g_sidecar_port.load();
  if (port == 0) return false;
  for (const auto& r : d.remote)
    if (iequals(p->scheme, r.scheme) && iequals(p->host, r.host) && p->port == port) return true;
  return false;
}

void set_sidecar_port(uint16_t port) { g_sidecar_port = port; }
uint16_t sidecar_port_for_origins() { return g_sidecar_port.load(); }

std::vector<std::string> trusted_origins() {
  const auto& d = data();
  std::vector<std::string> out = d.local_origins;
  if (const uint16_t port = g_sidecar_port.load())
    for (const auto& r : d.remote) out.push_back(r.scheme + "://" + r.host + ":" + std::to_string(port));
  return out;
}

bool is_shell_command(std::string_view command) { return command.find('.') != std::string_view::npos; }

bool is_granted(std::string_view command) { return sorted_contains(data().granted, command); }

bool is_known_command(std::string_view command) {
  const auto& d = data();
  auto dot = command.find('.');
  if (dot == std::string_view::npos) return sorted_contains(d.app_known, command);
  // Only the family is looked up, so "window.nope" counts as known and is later refused as not
  // granted rather than not found. A bare "window." has nothing after the dot and is unknown.
  return dot + 1 < command.size() && sorted_contains(d.families, command.substr(0, dot));
}

std::optional<base::Error> check_capability(std::string_view window_label, std::string_view page_uri,
                                            std::string_view command) {
  const std::string cmd(command);
  const auto refused = [](std::string text) {
    return base::Error{base::ErrorCode::not_allowed, std::move(text)};
  };
  // The order decides which message the page gets: a misspelt command is reported as not found
  // even from a window or origin that would be refused anyway.
  if (!is_known_command(command)) return commands::unknown_command_error(command);
  if (!window_has_capability(window_label))
    return refused("command " + cmd + " not allowed in window " + std::string(window_label));
  if (!origin_allowed(page_uri))
    return refused("command " + cmd + " not allowed from origin " + origin_text(page_uri));
  if (!is_granted(command)) return refused("command " + cmd + " not allowed");
  return std::nullopt;
}

// Both spans point into the static data, so callers need not copy the names to keep them while the
// program runs.
std::span<const std::string> granted_commands() { return data().granted; }
std::span<const std::string> granted_app_commands() { return data().app_granted; }

}  // namespace quenk::shell
