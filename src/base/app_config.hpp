#pragma once
// The application configuration compiled into the program.
//
// The values come from config/app.json, which the build turns into a
// generated header; nothing is read from disk at run time. Two settings
// belong to whoever publishes the releases and can be given at configure
// time instead of editing the file:
//   -DQUENK_UPDATER_ENDPOINT=<url of the release feed latest.json>
//   -DQUENK_UPDATER_PUBKEY=<base64 of the minisign public-key file>
// Neither is ever taken from the environment: the program only checks the
// feed it was built with.
// With no public key configured the updater has nothing to verify a release
// against and must refuse to install (see UpdaterConfig::can_install()).
//
// build_app_config() parses and validates the compiled-in data; start-up
// runs it on a short-lived thread with an 8 MiB stack and waits for it. It
// throws std::runtime_error with a readable text when the data is unusable
// (start-up then ends with exit status 101).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenk {

// A minisign Ed25519 public key, decoded from the configured key text.
struct MinisignPublicKey {
  std::array<std::uint8_t, 2> algorithm{};  // "Ed"
  std::array<std::uint8_t, 8> key_id{};     // as stored in the key (little endian)
  std::array<std::uint8_t, 32> public_key{};
  std::string key_id_hex;  // 16 upper-case hex digits, as in the comment line
};

// Decodes the updater key setting: base64 of the two-line minisign public-key
// file ("untrusted comment: ...\n" + 56 base64 characters + "\n").
// Returns nullopt and sets `error` when the text is not such a key.
std::optional<MinisignPublicKey> decode_minisign_public_key(const std::string& setting,
                                                            std::string* error = nullptr);

struct UpdaterConfig {
  std::vector<std::string> endpoints;    // one URL: the latest release's "latest.json"
  std::string pubkey;                    // base64 minisign public-key file; empty = none configured
  std::string windows_install_mode;      // "passive" (meaningless on Linux, kept for completeness)
  std::optional<MinisignPublicKey> key;  // decoded `pubkey`; nullopt when none is configured
  // True only with a configured, well-formed key: without one no download may
  // be installed.
  bool can_install() const { return key.has_value(); }
};

struct PackageInfo {
  std::string name;         // "Quenkdesk"
  std::string version;      // "1.2.2"
  std::string authors;      // "Quenkdesk"
  std::string description;  // "Quenkdesk — AI-era desktop terminal"
  std::string crate_name;   // the program's internal package name: "quenkdesk"
};

struct AssetProtocolConfig {
  bool enabled = true;
  std::vector<std::string> scope;  // allow-list globs: "**", "/**", "$HOME/**", "$TMPDIR/**"
};

struct AppConfig {
  std::string product_name;        // "Quenkdesk"
  std::string version;             // "1.2.2"
  std::string identifier;          // "com.quenkdesk.terminal" (also a folder name)
  std::string dev_url;             // "http://localhost:1420/" (development builds only)
  std::string frontend_dist;       // "../public": the page, embedded into the asset store
  bool with_global_bridge = true;  // inject `desktopBridge` into every page the shell shows
  std::optional<std::string> content_security_policy;  // none
  AssetProtocolConfig asset_protocol;
  std::string web_pane_default_url;       // the page a web pane opens when given no address
  std::vector<std::string> bundle_icons;  // "icons/32x32.png", ...
  UpdaterConfig updater;
  PackageInfo package;
  // No windows are declared: the set-up step creates the main window.
  std::vector<std::string> windows;

  // The default window icon (windows and the tray when nothing else is given):
  // 32 x 32 RGBA, row-major, 4,096 bytes.
  static constexpr int kIconSize = 32;
  std::vector<std::uint8_t> default_icon_rgba;
};

// The product mark as size x size RGBA pixels, row-major (empty for a size
// of 0 or less). At 32 it is the default window icon; the other sizes are
// the same drawing, for window lists, docks and the shipped icon set.
std::vector<std::uint8_t> render_product_mark(int size);

// Builds the configuration from the compiled-in data. Throws
// std::runtime_error on unusable data (bad JSON, missing values, a key that is
// not a minisign public key, ...).
AppConfig build_app_config();

// The configuration built by the last successful build_app_config() call in
// this process (start-up stores it); nullptr before that.
const AppConfig* current_app_config();

}  // namespace quenk
