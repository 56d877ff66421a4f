/*
 * Turns the JSON text compiled into the program into a checked AppConfig and publishes a copy for
 * readers on other threads. build_app_config() reads the fields through small typed readers that
 * throw on the first missing or mistyped value, lets non-empty build-time updater settings replace
 * those of the JSON, decodes the updater key and draws the default icon. The copy is published as
 * the last step, so current_app_config() gives either null or a complete configuration.
 */
#include "base/app_config.hpp"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "config/config_data.hpp"

namespace quenk {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("application configuration: " + what);
}

// `where` only words the message: a lookup of "build" under "config" fails as "missing
// config.build", also when `obj` is no object. The reference points into the parsed document and
// is usable only while that lives.
const json& member(const json& obj, const char* key, const char* where) {
  if (!obj.is_object() || !obj.contains(key)) fail(std::string("missing ") + where + "." + key);
  return obj.at(key);
}

std::string text(const json& obj, const char* key, const char* where) {
  const json& v = member(obj, key, where);
  if (!v.is_string()) fail(std::string(where) + "." + key + " is not a text");
  return v.get<std::string>();
}

// An empty list passes, but a single element of another type rejects the whole list.
std::vector<std::string> texts(const json& obj, const char* key, const char* where) {
  const json& v = member(obj, key, where);
  if (!v.is_array()) fail(std::string(where) + "." + key + " is not a list");
  std::vector<std::string> out;
  for (const json& e : v) {
    if (!e.is_string()) fail(std::string(where) + "." + key + " holds a non-text");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// True for an empty text too, so the caller checks the length first.
bool is_hex_upper(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::string hex_upper(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Strict base64 (standard alphabet, padded): GLib's decoder skips junk, so
// the text is checked first.
std::optional<std::string> base64_strict(std::string_view s) {
  // Padded base64 comes in groups of four characters; an empty text is refused as well.
  if (s.empty() || s.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool alpha =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      // Padding may stand only in the last two places: in 8 characters, at index 6 or 7. Once one
      // "=" was seen, the branch below refuses anything but another, so "AB=C" fails.
      if (i + 2 < s.size()) return std::nullopt;
      ++pad;
    } else if (!alpha || pad) {
      return std::nullopt;
    }
  }
  // GLib wants a zero-terminated text, which a view need not be. The decoded bytes may hold zeros,
  // so the result is built with the reported length.
  std::string copy(s);
  gsize len = 0;
  g_autofree guchar* raw = g_base64_decode(copy.c_str(), &len);
  return std::string(reinterpret_cast<char*>(raw), len);
}

std::atomic<const AppConfig*> g_current{nullptr};
// Held over both the push and the pointer store, so the published pointer belongs to the entry
// added last.
std::mutex g_keep_mutex;
std::vector<std::unique_ptr<AppConfig>> g_kept;  // earlier ones stay valid for readers

}  // namespace

// The mark is drawn on a 32-unit grid: a dark rounded tile with a prompt
// chevron and a cursor bar, anti-aliased by 4 x 4 supersampling.
std::vector<std::uint8_t> render_product_mark(int size) {
  if (size <= 0) return {};
  const auto n = static_cast<std::size_t>(size);
  // Pixels per grid unit: 2 at size 64, where pixel 20 starts at grid position 10.
  const double scale = size / static_cast<double>(AppConfig::kIconSize);
  std::vector<std::uint8_t> px(n * n * 4, 0);
  // Distance from a point to a line segment. Clamping t to 0..1 measures to the nearer end beyond
  // the segment, which gives the strokes round caps. The two ends must differ, as the squared
  // length is the divisor.
  auto seg_dist = [](double qx, double qy, double ax, double ay, double bx, double by) {
    double vx = bx - ax, vy = by - ay, wx = qx - ax, wy = qy - ay;
    double t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    double dx = wx - t * vx, dy = wy - t * vy;
    return std::sqrt(dx * dx + dy * dy);
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double tile = 0, mark = 0, bar = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          // Samples sit in the middle of each sub-cell, at 0.125, 0.375, 0.625 and 0.875 of the
          // pixel, and are then scaled back to grid units.
          double fx = (x + (sx + 0.5) / 4) / scale, fy = (y + (sy + 0.5) / 4) / scale;
          // Rounded square 1..31 with corner radius 7.
          double cx = std::clamp(fx, 8.0, 24.0), cy = std::clamp(fy, 8.0, 24.0);
          // The distance is taken to an inner square 8..24, so a radius of 7 reaches the edges at
          // 1 and 31 and rounds the corners: (1, 16) is 7 away and inside, (1, 1) about 9.9 away
          // and outside.
          double d = std::hypot(fx - cx, fy - cy);
          if (d <= 7.0) tile += 1;
          // One test for both strokes counts a sample at their joint once, so the coverage cannot
          // exceed 1.
          if (seg_dist(fx, fy, 8.5, 10.0, 15.0, 16.0) <= 1.6 ||
              seg_dist(fx, fy, 15.0, 16.0, 8.5, 22.0) <= 1.6)
            mark += 1;
          if (fx >= 17.0 && fx <= 24.0 && fy >= 20.5 && fy <= 23.5) bar += 1;
        }
      }
      tile /= 16, mark /= 16, bar /= 16;
      // Tile #1B1E2B, chevron #5EEAD4, cursor #E2E8F0.
      double r = 0x1B, g = 0x1E, b = 0x2B;
      // The chevron is blended over the tile colour, then the bar over that result. With half
      // coverage by the chevron and no bar, red is 27 * 0.5 + 94 * 0.5 = 60.5, stored as 61.
      r = r * (1 - mark) + 0x5E * mark, g = g * (1 - mark) + 0xEA * mark, b = b * (1 - mark) + 0xD4 * mark;
      r = r * (1 - bar) + 0xE2 * bar, g = g * (1 - bar) + 0xE8 * bar, b = b * (1 - bar) + 0xF0 * bar;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(r));
      p[1] = static_cast<std::uint8_t>(std::lround(g));
      p[2] = static_cast<std::uint8_t>(std::lround(b));
      // Alpha comes from the tile alone and the colours are not multiplied by it; half coverage
      // gives 127.5, stored as 128.
      p[3] = static_cast<std::uint8_t>(std::lround(tile * 255));
    }
  }
  return px;
}

std::optional<MinisignPublicKey> decode_minisign_public_key(const std::string& setting, std::string* error) {
  auto bad = [&](const char* why) -> std::optional<MinisignPublicKey> {
    if (error) *error = why;
    return std::nullopt;
  };
  auto file = base64_strict(setting);
  if (!file) return bad("the key is not base64");
  // "untrusted comment: <text>\n<base64 key line>\n"
  auto nl = file->find('\n');
  if (nl == std::string::npos || file->empty() || file->back() != '\n')
    return bad("the key is not a two-line minisign public-key file");
  std::string comment = file->substr(0, nl);
  // Leaves out both newlines. If the only newline is the last byte, the count wraps round and
  // substr yields an empty line, which the base64 check below refuses.
  std::string line = file->substr(nl + 1, file->size() - nl - 2);
  if (comment.rfind("untrusted comment: ", 0) != 0) return bad("the key file has no untrusted comment line");
  if (line.find('\n') != std::string::npos) return bad("the key file has more than two lines");
  auto raw = base64_strict(line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, copied out in that order below; they
  // take exactly 56 base64 characters without padding.
  if (!raw || raw->size() != 42) return bad("the key line is not a minisign public key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return bad("the key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::copy_n(raw->begin(), 2, key.algorithm.begin());
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
  // minisign prints the id as the little-endian 64-bit number in hex.
  std::array<std::uint8_t, 8> be{};
  // Stored bytes 01 02 ... 08 thus print as 0807060504030201.
  std::reverse_copy(key.key_id.begin(), key.key_id.end(), be.begin());
  key.key_id_hex = hex_upper(be.data(), be.size());
  // The comment names the same id when it names one.
  auto pos = comment.rfind(' ');
  // The prefix checked above contains a space, so `pos` is a valid position here.
  std::string last = comment.substr(pos + 1);
  // Only a last word of 16 upper-case hex digits counts as an id; other comment wording is
  // accepted unchecked.
  if (last.size() == 16 && is_hex_upper(last) && last != key.key_id_hex)
    return bad("the key's comment names another key id");
  if (error) error->clear();
  return key;
}

AppConfig build_app_config() {
  // Parsing without exceptions returns a discarded value for malformed text, so the error carries
  // the same prefix as the others.
  json doc = json::parse(config_data::kAppJson, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) fail("config/app.json is not a JSON object");

  AppConfig c;
  c.product_name = text(doc, "productName", "config");
  c.version = text(doc, "version", "config");
  c.identifier = text(doc, "identifier", "config");
  const json& build = member(doc, "build", "config");
  c.dev_url = text(build, "devUrl", "build");
  c.frontend_dist = text(build, "frontendDist", "build");

  const json& app = member(doc, "app", "config");
  c.windows.clear();
  if (!member(app, "windows", "app").is_array()) fail("app.windows is not a list");
  // Each entry is kept as JSON text, without a look at its contents.
  for (const json& w : app.at("windows")) c.windows.push_back(w.dump());
  const json& bridge = member(app, "withGlobalBridge", "app");
  if (!bridge.is_boolean()) fail("app.withGlobalBridge is not a boolean");
  c.with_global_bridge = bridge.get<bool>();
  const json& security = member(app, "security", "app");
  const json& csp = member(security, "csp", "security");
  // The member must be present; null leaves the policy empty.
  if (csp.is_string())
    c.content_security_policy = csp.get<std::string>();
  else if (!csp.is_null())
    fail("security.csp is neither a text nor null");
  const json& proto = member(security, "assetProtocol", "security");
  if (!member(proto, "enable", "assetProtocol").is_boolean()) fail("assetProtocol.enable is not a boolean");
  c.asset_protocol.enabled = proto.at("enable").get<bool>();
  c.asset_protocol.scope = texts(proto, "scope", "assetProtocol");
  c.web_pane_default_url = text(member(app, "webPane", "app"), "defaultUrl", "webPane");
  if (c.web_pane_default_url.rfind("https://", 0) != 0) fail("webPane.defaultUrl is not an https URL");

  c.bundle_icons = texts(member(doc, "bundle", "config"), "icon", "bundle");

  const json& pkg = member(doc, "package", "config");
  c.package.name = text(pkg, "name", "package");
  c.package.version = text(pkg, "version", "package");
  c.package.authors = text(pkg, "authors", "package");
  c.package.description = text(pkg, "description", "package");
  c.package.crate_name = text(pkg, "crateName", "package");
  // The version stands twice in the JSON, and both must be changed together.
  if (c.package.version != c.version) fail("package.version differs from version");
#ifdef QUENK_VERSION
  if (c.version != QUENK_VERSION) fail("version " + c.version + " differs from the build's " QUENK_VERSION);
#endif

  const json& updater = member(member(doc, "plugins", "config"), "updater", "plugins");
  c.updater.endpoints = texts(updater, "endpoints", "updater");
  c.updater.pubkey = text(updater, "pubkey", "updater");
  c.updater.windows_install_mode =
      text(member(updater, "windows", "updater"), "installMode", "updater.windows");
  // A build-time endpoint replaces the whole list. The JSON members are still required, since they
  // are read first.
  if (!config_data::kUpdaterEndpoint.empty())
    c.updater.endpoints = {std::string(config_data::kUpdaterEndpoint)};
  if (!config_data::kUpdaterPubkey.empty()) c.updater.pubkey = std::string(config_data::kUpdaterPubkey);
  // Runs after the replacement, so it covers endpoints from either source; an empty list passes.
  for (const auto& e : c.updater.endpoints)
    if (e.rfind("https://", 0) != 0 && e.rfind("http://", 0) != 0)
      fail("updater endpoint is not an http(s) URL: " + e);
  // No key is allowed and leaves `key` empty, so can_install() is false. A key that is given but
  // does not decode stops the build instead.
  if (!c.updater.pubkey.empty()) {
    std::string why;
    c.updater.key = decode_minisign_public_key(c.updater.pubkey, &why);
    if (!c.updater.key) fail("updater public key: " + why);
  }

  c.default_icon_rgba = render_product_mark(AppConfig::kIconSize);

  {
    std::lock_guard<std::mutex> lock(g_keep_mutex);
    // The caller gets its own value while the list owns this copy. Growing the vector moves the
    // owning pointers, not the configurations, so published addresses hold.
    g_kept.push_back(std::make_unique<AppConfig>(c));
    g_current.store(g_kept.back().get(), std::memory_order_release);
  }
  return c;
}

// The acquire pairs with the release store above: a reader that sees the pointer also sees the
// finished contents.
const AppConfig* current_app_config() { return g_current.load(std::memory_order_acquire); }

}  // namespace quenk
