#pragma once
// The updater: checks the release feed, downloads the release for this
// platform and installs it only after its minisign signature verifies
// against the configured public key.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/app_config.hpp"
#include "shell/ipc.hpp"

namespace quenk::shell {

inline constexpr std::string_view kUpdaterPlatform = "linux-x86_64";

struct ReleaseInfo {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;        // of this platform's bundle
  std::string signature;  // base64 of the minisign signature file
};

// -1, 0, 1 by semantic version (a leading "v" and any pre-release suffix
// ignored beyond the numbers).
int compare_versions(std::string_view a, std::string_view b);

// Reads the release feed; nullopt (and `error`) when it is not usable.
std::optional<ReleaseInfo> parse_release_feed(const nlohmann::json& feed, std::string* error);

// nullopt when `signature_b64` (base64 of a minisign signature file) is a
// valid signature of `data` under `key`, including the trusted comment;
// otherwise the reason.
std::optional<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_b64,
                                           std::string_view data);

// Bridge commands (main thread; the work runs on the task pool).
void updater_check(Reply reply);
void updater_download_and_install(Reply reply);

}  // namespace quenk::shell
