/*
 * Checks a release feed for a newer version and replaces the running bundle with it. Both commands
 * start on the main thread, do their blocking network and file work on the task pool, and post the
 * outcome back to the main thread. They share the feed fetch and the version comparison;
 * installing goes on to download the bundle, verify its signature and only then swap the file.
 * Each step reports failure as an error code with a text, and the first failure ends the command.
 */
#include "shell/updater.hpp"

#include <glib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "base/http_client.hpp"
#include "base/version.hpp"
#include "shell/app_core.hpp"
#include "shell/main_thread.hpp"
#include "shell/text_split.hpp"

namespace quenk::shell {
namespace {

using json = nlohmann::json;
constexpr std::chrono::milliseconds kFeedTimeout{15000};
// Ten minutes, because the response is a whole bundle, where the feed is one small JSON document.
constexpr std::chrono::milliseconds kDownloadTimeout{10 * 60 * 1000};

// Gives at least three numbers, so versions of different length line up: "v1.2.3-beta" becomes {1,
// 2, 3}, "1.2" becomes {1, 2, 0} and an empty text {0, 0, 0}. Reading stops at the first character
// that is neither a digit nor a dot.
std::vector<long> version_numbers(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  std::vector<long> out;
  long cur = 0;
  bool any = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + (c - '0');
      any = true;
    } else if (c == '.') {
      out.push_back(cur);
      cur = 0;
      any = false;
    } else {
      break;  // pre-release or build suffix
    }
  }
  // The loop stores a number only when it meets a dot, so the last one is added here. Text without
  // any number adds nothing and is filled up with zeros.
  if (any || !out.empty()) out.push_back(cur);
  while (out.size() < 3) out.push_back(0);
  return out;
}

// GLib's decoder skips characters outside the base64 alphabet instead of failing, so a result does
// not prove the input was well formed. Callers therefore check the length or layout of what comes
// back.
std::optional<std::string> b64decode(std::string_view text) {
  std::string s(text);
  // Strip white space that feeds sometimes carry.
  std::string clean;
  for (char c : s)
    if (!g_ascii_isspace(c)) clean += c;
  if (clean.empty()) return std::nullopt;
  gsize len = 0;
  g_autofree guchar* raw = g_base64_decode(clean.c_str(), &len);
  if (!raw) return std::nullopt;
  return std::string(reinterpret_cast<char*>(raw), len);
}

// Lines ended by CRLF lose the CR; an unterminated last line is kept as it is.
std::vector<std::string> split_lines(const std::string& s) {
  auto out = split_at(s, '\n');
  // "a\r\nb\r" gives {"a", "b\r"}: two pieces, of which only the first was ended by a newline.
  // Non-empty text yields at least one piece, so the decrement cannot go below zero.
  std::size_t ended = out.size();
  if (!s.empty() && !s.ends_with('\n')) --ended;
  for (std::size_t i = 0; i < ended; ++i)
    if (out[i].ends_with('\r')) out[i].pop_back();
  return out;
}

// Callable from a pool thread: the Reply is invoked only inside the posted function, on the main
// thread. Holding it through a shared pointer lets that function be copied even if a Reply can
// only be moved.
void settle_on_main(Reply reply, commands::Outcome outcome) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  post_main([shared, outcome = std::move(outcome)] { (*shared)(outcome); });
}

void fail_on_main(Reply reply, base::ErrorCode code, std::string text) {
  settle_on_main(std::move(reply), commands::Outcome::error(code, std::move(text)));
}

// A request that got no answer: timed out, or no connection.
base::ErrorCode transport_code(const http::Result& res) {
  return res.timed_out ? base::ErrorCode::timeout : base::ErrorCode::network;
}

// Blocks for up to kFeedTimeout, so it belongs on the task pool. Only the first configured
// endpoint is asked. The error code tells the cases apart: timeout or network when no answer came,
// upstream for a status outside 200 to 299, and invalid_data for a body that is not JSON or lacks
// a required field.
base::Result<ReleaseInfo> fetch_release() {
  using base::ErrorCode;
  const AppConfig* cfg = current_app_config();
  if (!cfg || cfg->updater.endpoints.empty())
    return base::Error{ErrorCode::unavailable, "updater: no release feed configured"};
  http::Request req = http::Request::get(cfg->updater.endpoints.front(), {{"Accept", "application/json"}});
  req.timeout = kFeedTimeout;
  auto res = http::default_client().send(req);
  if (!res.ok()) return base::Error{transport_code(res), "updater: " + res.error};
  if (res.response->status < 200 || res.response->status >= 300)
    return base::Error{ErrorCode::upstream,
                       "updater: release feed answered " + std::to_string(res.response->status)};
  auto feed = res.response->json();
  if (!feed) return base::Error{ErrorCode::invalid_data, "updater: release feed is not JSON"};
  std::string error;
  auto rel = parse_release_feed(*feed, &error);
  if (!rel) return base::Error{ErrorCode::invalid_data, error};
  return *rel;
}

// The new bundle is written next to the old one and renamed over it. Being in the same folder
// keeps the rename within one file system, where it replaces the target in one step, so a failed
// write leaves the installed bundle untouched. The process id in the name, as in
// "app.AppImage.update-4321", keeps two running instances from writing to the same temporary file.
std::optional<base::Error> install_bundle(const std::string& data) {
  // Only a self-contained bundle that replaces itself can be updated in
  // place; packaged installs are updated by their package manager.
  const char* appimage = g_getenv("APPIMAGE");
  if (!appimage || !*appimage || !g_path_is_absolute(appimage))
    return base::Error{base::ErrorCode::unavailable,
                       "unsupported install type: this installation cannot replace itself"};
  const std::string target(appimage);
  const std::string tmp = target + ".update-" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
      std::remove(tmp.c_str());
      return base::Error{base::ErrorCode::io, "install failed: cannot write " + tmp};
    }
  }
  // The mode is set before the rename, so the target path does not hold a bundle that cannot be
  // executed.
  if (chmod(tmp.c_str(), 0755) != 0 || rename(tmp.c_str(), target.c_str()) != 0) {
    // The reason is taken before std::remove, which may overwrite errno.
    const std::string why = g_strerror(errno);
    std::remove(tmp.c_str());
    return base::Error{base::ErrorCode::io, "install failed: " + why};
  }
  return std::nullopt;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  auto x = version_numbers(a), y = version_numbers(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

// Expects an object with "version" and, under "platforms", an entry for kUpdaterPlatform holding
// "url" and "signature". Every value is type-checked before it is read, since get would throw on
// another type. Notes and date are optional: when absent or not strings they stay empty.
std::optional<ReleaseInfo> parse_release_feed(const json& feed, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<ReleaseInfo> {
    if (error) *error = "updater: " + text;
    return std::nullopt;
  };
  if (!feed.is_object()) return fail("release feed is not an object");
  ReleaseInfo r;
  if (!feed.contains("version") || !feed["version"].is_string()) return fail("release feed has no version");
  r.version = feed["version"].get<std::string>();
  if (feed.contains("notes") && feed["notes"].is_string()) r.notes = feed["notes"].get<std::string>();
  if (feed.contains("pub_date") && feed["pub_date"].is_string()) r.date = feed["pub_date"].get<std::string>();
  const auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) return fail("release feed has no platforms");
  const auto entry = platforms->find(std::string(kUpdaterPlatform));
  if (entry == platforms->end() || !entry->is_object())
    return fail("no release for " + std::string(kUpdaterPlatform));
  if (!entry->contains("url") || !(*entry)["url"].is_string()) return fail("release has no url");
  if (!entry->contains("signature") || !(*entry)["signature"].is_string())
    return fail("release has no signature");
  r.url = (*entry)["url"].get<std::string>();
  r.signature = (*entry)["signature"].get<std::string>();
  if (!r.url.starts_with("https://")) return fail("release url must be https");
  return r;
}

// Two signatures are checked with the same key: the first covers the download, the second covers
// the first signature plus the trusted comment. The file needs four lines: untrusted comment,
// signature, trusted comment, global signature. Nothing is returned as valid until both have
// passed.
std::optional<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_b64,
                                           std::string_view data) {
  if (sodium_init() < 0) return std::string("signature check unavailable");
  auto file = b64decode(signature_b64);
  if (!file) return std::string("signature is not base64");
  auto lines = split_lines(*file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: "))
    return std::string("signature file is malformed");
  auto sig = b64decode(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the Ed25519 signature, which is
  // why the signature starts at offset 10 below.
  if (!sig || sig->size() != 74) return std::string("signature line is malformed");
  const auto* s = reinterpret_cast<const unsigned char*>(sig->data());
  // "ED" means the signature covers a 64-byte BLAKE2b digest of the data, "Ed" that it covers the
  // data itself. The wrong choice would make a good signature fail.
  const bool prehashed = s[0] == 'E' && s[1] == 'D';
  if (!(s[0] == 'E' && (s[1] == 'd' || s[1] == 'D'))) return std::string("unknown signature algorithm");
  // Compared first so that a release signed with a different key gets its own message instead of a
  // plain mismatch.
  if (std::memcmp(s + 2, key.key_id.data(), 8) != 0)
    return std::string("signature was made with another key");
  const unsigned char* ed_sig = s + 10;
  int ok;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(ed_sig, digest, sizeof digest, key.public_key.data());
  } else {
    ok = crypto_sign_verify_detached(ed_sig, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.public_key.data());
  }
  if (ok != 0) return std::string("signature does not match the download");
  // The trusted comment is signed together with the signature.
  auto global = b64decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return std::string("global signature is malformed");
  // The signed bytes are the 64 signature bytes followed by the comment without its prefix and
  // line ending. A CR left on the line would make the check fail, which is why split_lines removes
  // it.
  std::string signed_part(reinterpret_cast<const char*>(ed_sig), 64);
  signed_part += lines[2].substr(std::strlen("trusted comment: "));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.public_key.data()) != 0)
    return std::string("trusted comment signature does not match");
  return std::nullopt;
}

void updater_check(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  task_pool().submit([shared] {
    auto rel = fetch_release();
    if (!rel) return settle_on_main(std::move(*shared), commands::Outcome::error(rel.error));
    // An equal or older version settles with null, which tells the page that there is nothing to
    // install.
    if (compare_versions(rel->version, kVersion) <= 0)
      return settle_on_main(std::move(*shared), commands::Outcome::null());
    json out = {{"available", true},
                {"version", rel->version},
                {"currentVersion", std::string(kVersion)},
                {"body", rel->notes},
                {"date", rel->date}};
    settle_on_main(std::move(*shared), commands::Outcome::value(out));
  });
}

// Fetches the feed again instead of relying on an earlier check, so it can be called on its own.
// Success settles with null; nothing here restarts the program.
void updater_download_and_install(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  task_pool().submit([shared] {
    const AppConfig* cfg = current_app_config();
    // Checked before any network traffic. The dereference of updater.key further down relies on
    // this test.
    if (!cfg || !cfg->updater.can_install())
      return fail_on_main(std::move(*shared), base::ErrorCode::unavailable,
                          "updater: no public key configured to verify releases");
    auto rel = fetch_release();
    if (!rel) return settle_on_main(std::move(*shared), commands::Outcome::error(rel.error));
    if (compare_versions(rel->version, kVersion) <= 0)
      return fail_on_main(std::move(*shared), base::ErrorCode::not_found, "updater: no newer release");
    http::Request req = http::Request::get(rel->url);
    req.timeout = kDownloadTimeout;
    auto res = http::default_client().send(req);
    if (!res.ok())
      return fail_on_main(std::move(*shared), transport_code(res), "updater: download failed: " + res.error);
    if (res.response->status < 200 || res.response->status >= 300)
      return fail_on_main(std::move(*shared), base::ErrorCode::upstream,
                          "updater: download answered " + std::to_string(res.response->status));
    // Must stay ahead of install_bundle: the bytes verified here are the same in-memory body that
    // is then written to disk.
    if (auto bad = verify_minisign(*cfg->updater.key, rel->signature, res.response->body))
      return fail_on_main(std::move(*shared), base::ErrorCode::invalid_data, "updater: " + *bad);
    if (auto bad = install_bundle(res.response->body))
      return fail_on_main(std::move(*shared), bad->code, bad->message);
    settle_on_main(std::move(*shared), commands::Outcome::null());
  });
}

}  // namespace quenk::shell
