// The updater's pure parts: version order, the release feed, and minisign
// signature checks (made here with a throw-away key).
#include <glib.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "shell/updater.hpp"

using namespace quenk::shell;
using nlohmann::json;

namespace {

// g_base64_encode returns a new C string that the caller owns, so it is copied before g_free
// releases it.
std::string b64(const std::string& raw) {
  gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size());
  std::string out(s);
  g_free(s);
  return out;
}

// Holds both halves of a pair: the public key in the form verify_minisign takes, and the raw
// secret that sign() needs.
struct TestKey {
  quenk::MinisignPublicKey pub;
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
};

// sodium_init gives 0 on the first call, 1 when the library is already set up and a negative
// number on failure, so calling this more than once per test is fine. The key id is random, so two
// keys differ in id as well as in key bytes.
TestKey make_key() {
  EXPECT_GE(sodium_init(), 0);
  TestKey k;
  crypto_sign_keypair(k.pub.public_key.data(), k.secret);
  // The key is tagged "Ed" for both kinds of signature; only the tag inside the signature changes
  // with prehashing.
  k.pub.algorithm = {'E', 'd'};
  randombytes_buf(k.pub.key_id.data(), k.pub.key_id.size());
  return k;
}

// A minisign signature file (base64 of it, as release feeds carry it).
std::string sign(const TestKey& k, const std::string& data, bool prehashed,
                 const std::string& trusted = "timestamp:1",
                 const std::array<std::uint8_t, 8>* other_id = nullptr) {
  unsigned char sig[crypto_sign_BYTES];
  // A prehashed signature covers the 64-byte BLAKE2b digest of the data instead of the data
  // itself.
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, k.secret);
  } else {
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         k.secret);
  }
  // The signature line packs 2 tag bytes, 8 id bytes and 64 signature bytes, 74 in all, before
  // base64.
  std::string line;
  line += 'E';
  line += prehashed ? 'D' : 'd';
  // Another id can be written here while k's secret still signs, which lets a test break the id
  // and the signature separately.
  const auto& id = other_id ? *other_id : k.pub.key_id;
  line.append(reinterpret_cast<const char*>(id.data()), 8);
  line.append(reinterpret_cast<const char*>(sig), sizeof sig);
  // The global signature covers the 64 signature bytes followed by the comment text, without the
  // "trusted comment: " label.
  std::string global_msg(reinterpret_cast<const char*>(sig), sizeof sig);
  global_msg += trusted;
  unsigned char gsig[crypto_sign_BYTES];
  crypto_sign_detached(gsig, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                       global_msg.size(), k.secret);
  std::string file = "untrusted comment: signature from minisign secret key\n" + b64(line) +
                     "\ntrusted comment: " + trusted + "\n" +
                     b64(std::string(reinterpret_cast<char*>(gsig), 64)) + "\n";
  // The whole file is encoded once more, so the inner lines end up under two layers of base64.
  return b64(file);
}

}  // namespace

// Parts compare as numbers: 10 beats 9 in 1.10.0 against 1.9.9, where comparing text would say the
// opposite. A missing part counts as zero, so 1.2 equals 1.2.0, and a leading "v" is ignored.
TEST(Updater, VersionOrder) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"1.2.2", "1.2.2", 0}, {"1.2.3", "1.2.2", 1},        {"v1.10.0", "1.9.9", 1},
      {"1.2", "1.2.0", 0},   {"2.0.0-beta.1", "1.9.0", 1}, {"0.9.9", "1.2.2", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Updater, ReleaseFeed) {
  json feed = {{"version", "1.3.0"},
               {"notes", "Fixes"},
               {"pub_date", "2025-01-01T00:00:00Z"},
               {"platforms",
                {{"linux-x86_64", {{"url", "https://example.com/q.AppImage"}, {"signature", "c2ln"}}},
                 {"darwin-aarch64", {{"url", "https://example.com/q.app.tar.gz"}, {"signature", "x"}}}}}};
  std::string err;
  auto r = parse_release_feed(feed, &err);
  ASSERT_TRUE(r) << err;
  EXPECT_EQ(r->version, "1.3.0");
  EXPECT_EQ(r->url, "https://example.com/q.AppImage");
  EXPECT_EQ(r->notes, "Fixes");

  struct Bad {
    const char* name;
    json feed;
  } bad[] = {
      {"not an object", json::array()},
      {"no version", {{"platforms", json::object()}}},
      {"no platform entry",
       {{"version", "2.0.0"},
        {"platforms", {{"darwin-aarch64", {{"url", "https://x"}, {"signature", "s"}}}}}}},
      {"no signature", {{"version", "2.0.0"}, {"platforms", {{"linux-x86_64", {{"url", "https://x"}}}}}}},
      {"plain http download",
       {{"version", "2.0.0"}, {"platforms", {{"linux-x86_64", {{"url", "http://x"}, {"signature", "s"}}}}}}},
  };
  for (const auto& b : bad) {
    // Cleared for each case, so that a message left by the case before cannot pass for this one's.
    err.clear();
    EXPECT_FALSE(parse_release_feed(b.feed, &err)) << b.name;
    EXPECT_FALSE(err.empty()) << b.name;
  }
}

TEST(Updater, MinisignSignatures) {
  const TestKey key = make_key();
  const TestKey other = make_key();
  const std::string data = "release bytes \x01\x02";
  // verify_minisign returns error text on refusal and an empty optional on success, so false here
  // means accepted.
  EXPECT_FALSE(verify_minisign(key.pub, sign(key, data, true), data));
  EXPECT_FALSE(verify_minisign(key.pub, sign(key, data, false), data));

  // "other key" signs with the wrong secret under the right id, so matching ids is not enough.
  // "other key id" is the reverse: the signature bytes are right, but the id is not the key's.
  struct Bad {
    const char* name;
    std::string sig;
    std::string data;
  } bad[] = {
      {"other data", sign(key, data, true), data + "x"},
      {"other key", sign(other, data, true, "t", &key.pub.key_id), data},
      {"other key id", sign(key, data, true, "t", &other.pub.key_id), data},
      {"not base64", "!!!", data},
      {"not a signature file", b64("hello\nworld\n"), data},
  };
  for (const auto& b : bad) EXPECT_TRUE(verify_minisign(key.pub, b.sig, b.data).has_value()) << b.name;

  // A changed trusted comment breaks the global signature.
  gsize len = 0;
  const std::string good = sign(key, data, true, "timestamp:1");
  guchar* raw = g_base64_decode(good.c_str(), &len);
  std::string file(reinterpret_cast<char*>(raw), len);
  g_free(raw);
  file.replace(file.find("timestamp:1"), 11, "timestamp:2");
  auto err = verify_minisign(key.pub, b64(file), data);
  ASSERT_TRUE(err.has_value());
  // The text must name the trusted comment, which shows that this check refused the file: the data
  // and its own signature are unchanged.
  EXPECT_NE(err->find("trusted comment"), std::string::npos);
}
