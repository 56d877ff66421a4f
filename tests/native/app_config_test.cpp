// The compiled-in application configuration and the updater key setting.
#include "base/app_config.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/version.hpp"
#include "startup_test_support.hpp"

namespace {

// Checks the values built into AppConfig and the decoder for the updater's minisign public key.
// The configuration tests compare build_app_config with expected values, and once more with an
// environment variable set that must not change the release feed. The decoder test builds key
// files with key_file and alters them case by case. A setting is the base64 of a whole key file
// whose second line is base64 already, so b64 is applied twice.
std::string b64(const std::string& raw) {
  gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size());
  std::string out(s);
  g_free(s);
  return out;
}

// A minisign public-key file for key id bytes 01..08 and key bytes 0x20..0x3f.
std::string key_file(const std::string& comment_prefix, const std::string& algorithm = "Ed",
                     const std::string& id_hex = "0807060504030201", int key_len = 32) {
  std::string raw = algorithm;
  // The id is stored low byte first, so bytes 01 to 08 read as the number 0807060504030201 in the
  // comment line and in key_id_hex.
  for (int i = 1; i <= 8; ++i) raw += static_cast<char>(i);
  for (int i = 0; i < key_len; ++i) raw += static_cast<char>(0x20 + i);
  return comment_prefix + id_hex + "\n" + b64(raw) + "\n";
}

TEST(AppConfig, HoldsTheProductsValues) {
  quenk::AppConfig c = quenk::build_app_config();
  EXPECT_EQ(c.product_name, "Quenkdesk");
  EXPECT_EQ(c.version, quenk::kVersion);
  EXPECT_EQ(c.identifier, "com.quenkdesk.terminal");
  EXPECT_EQ(c.dev_url, "http://localhost:1420/");
  EXPECT_EQ(c.frontend_dist, "../public");
  EXPECT_TRUE(c.windows.empty());
  EXPECT_TRUE(c.with_global_bridge);
  EXPECT_EQ(c.content_security_policy, std::nullopt);
  EXPECT_TRUE(c.asset_protocol.enabled);
  EXPECT_EQ(c.asset_protocol.scope, (std::vector<std::string>{"**", "/**", "$HOME/**", "$TMPDIR/**"}));
  EXPECT_EQ(c.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(c.package.name, "Quenkdesk");
  EXPECT_EQ(c.package.version, quenk::kVersion);
  EXPECT_EQ(c.package.authors, "Quenkdesk");
  EXPECT_EQ(c.package.description, "Quenkdesk \u2014 AI-era desktop terminal");
  EXPECT_EQ(c.package.crate_name, "quenkdesk");
  EXPECT_EQ(c.updater.windows_install_mode, "passive");
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  const std::string suffix = "/releases/latest/download/latest.json";
  const std::string& ep = c.updater.endpoints[0];
  // Keeps the subtraction below from wrapping around, and demands some address in front of the
  // suffix.
  ASSERT_GT(ep.size(), suffix.size());
  EXPECT_EQ(ep.substr(ep.size() - suffix.size()), suffix);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(ep.rfind("https://", 0), 0u);
  // The shipped data names no key; then nothing may be installed.
  EXPECT_EQ(c.updater.can_install(), !c.updater.pubkey.empty());

  // 4096 bytes are 1024 pixels of four bytes, which fits a 32 by 32 icon.
  ASSERT_EQ(c.default_icon_rgba.size(), 4096u);
  int visible = 0, clear = 0;
  // Starting at 3 and stepping by 4 visits only the alpha bytes. Partly transparent pixels, such
  // as smoothed edges, count as neither visible nor clear.
  for (std::size_t i = 3; i < c.default_icon_rgba.size(); i += 4) {
    if (c.default_icon_rgba[i] == 255) ++visible;
    if (c.default_icon_rgba[i] == 0) ++clear;
  }
  EXPECT_GT(visible, 600);  // a tile, not an empty image
  EXPECT_GT(clear, 0);      // with rounded corners

  const quenk::AppConfig* kept = quenk::current_app_config();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->identifier, c.identifier);
}

TEST(AppConfig, TheReleaseFeedIsNeverTakenFromTheEnvironment) {
  // Taken before the variable is set, as the baseline for the second build.
  const quenk::AppConfig built = quenk::build_app_config();
  quenk::testing::ScopedEnv endpoint("QUENK_UPDATER_ENDPOINT", "http://127.0.0.1:9/latest.json");
  const quenk::AppConfig c = quenk::build_app_config();
  EXPECT_EQ(c.updater.endpoints, built.updater.endpoints);
}

TEST(AppConfig, MinisignPublicKeyDecoding) {
  const std::string good = key_file("untrusted comment: minisign public key: ");
  // 40 bytes of prefix, 16 of id and a line feed, then 56 of base64 for the 42 raw bytes (2
  // algorithm, 8 id, 32 key) and a line feed make 114. Encoding that again gives 114 / 3 * 4 =
  // 152.
  ASSERT_EQ(good.size(), 114u);
  ASSERT_EQ(b64(good).size(), 152u);

  struct Case {
    std::string name, setting;
    bool ok;
  };
  // The comment line need not carry an id: "release key" without one is accepted. An id written
  // after the minisign wording must match the key bytes, so 0102030405060708, which is the stored
  // byte order, is refused.
  const std::vector<Case> cases = {
      {"with colon", b64(good), true},
      {"without colon", b64(key_file("untrusted comment: minisign public key ")), true},
      {"other comment", b64(key_file("untrusted comment: release key ", "Ed", "")), true},
      {"empty", "", false},
      {"not base64", "not base64 at all!", false},
      {"base64 with junk", b64(good) + "*", false},
      {"one line", b64("untrusted comment: x\n"), false},
      {"no comment",
       b64("comment: minisign public key 0807060504030201\n" + b64(std::string(42, 'E')) + "\n"), false},
      {"no final line feed", b64(good.substr(0, good.size() - 1)), false},
      {"wrong algorithm", b64(key_file("untrusted comment: minisign public key ", "ED")), false},
      {"short key", b64(key_file("untrusted comment: minisign public key ", "Ed", "0807060504030201", 31)),
       false},
      {"other key id", b64(key_file("untrusted comment: minisign public key ", "Ed", "0102030405060708")),
       false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto key = quenk::decode_minisign_public_key(c.setting, &error);
    EXPECT_EQ(key.has_value(), c.ok) << c.name << ": " << error;
    if (c.ok) {
      // Stops the test here if no key came back, since the lines below dereference it.
      ASSERT_TRUE(key);
      EXPECT_EQ(key->key_id_hex, "0807060504030201") << c.name;
      EXPECT_EQ(key->key_id[0], 1) << c.name;
      EXPECT_EQ(key->public_key[0], 0x20) << c.name;
      // The last of the 32 key bytes is 0x20 + 31 = 0x3f, so this shows that the whole key was
      // copied.
      EXPECT_EQ(key->public_key[31], 0x3f) << c.name;
      EXPECT_TRUE(error.empty());
    } else {
      // A refusal must give a reason, just as a success must leave the text empty.
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}

}  // namespace
