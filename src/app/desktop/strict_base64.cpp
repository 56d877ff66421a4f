/*
 * Encodes Base64 through GLib but decodes it with its own loop, so that malformed text is refused
 * with a reason and an offset. The decoder takes four symbols at a time, packs them into 24 bits
 * and writes out one to three bytes, depending on the padding. Empty text decodes to zero bytes.
 */
#include "app/desktop/strict_base64.hpp"

#include <glib.h>

namespace quenk::desktop {
namespace {

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  g_autofree gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return text ? std::string(text) : std::string();
}

Base64Decoded base64_decode(std::string_view text) {
  auto fail = [](std::string why) { return Base64Decoded{std::nullopt, std::move(why)}; };
  if (text.size() % 4 != 0)
    return fail("invalid length " + std::to_string(text.size()) + " (not a multiple of 4; padding missing?)");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only as the third or fourth symbol of the last group. Anywhere else '='
      // falls through to symbol_value, which gives -1, and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // Once padding has begun no other symbol may follow, so QQ=A fails at offset 3.
      if (pad > 0 || (v[k] = symbol_value(c)) < 0) {
        const std::string shown = g_ascii_isprint(c)
                                      ? std::string("'") + c + "'"
                                      : "byte " + std::to_string(static_cast<unsigned char>(c));
        return fail("invalid symbol " + shown + " at offset " + std::to_string(i + k));
      }
    }
    const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Bits that padding leaves unused must be zero, so each byte string has one spelling. QQ==
    // packs to 0x410000 and gives the byte 0x41; QR== packs to 0x411000 and is refused at offset
    // 1.
    if ((pad == 1 && (n & 0xff)) || (pad == 2 && (n & 0xffff)))
      return fail("invalid last symbol at offset " + std::to_string(i + 3 - pad));
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return {std::move(out), {}};
}

}  // namespace quenk::desktop
