#include "pty_manager/utf8_stream.hpp"

namespace quenk::pty {

namespace {

// Number of continuation bytes a lead byte announces, or -1 when the byte can
// never start a character.
int continuation_count(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// Allowed range of the byte right after the lead (excludes overlong forms,
// surrogates and code points above U+10FFFF).
bool second_byte_ok(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

}  // namespace

std::optional<std::string> bytes_from_code_points(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // U+0080 to U+00FF are C2 or C3 and one continuation byte.
    if ((b != 0xC2 && b != 0xC3) || i + 1 >= utf8.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(utf8[i + 1]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    out.push_back(static_cast<char>(((b & 0x03) << 6) | (c & 0x3F)));
    ++i;
  }
  return out;
}

Utf8Scan scan_utf8(std::string_view bytes) {
  Utf8Scan scan;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const int need = continuation_count(lead);
    if (need < 0) {
      scan.valid_prefix = i;
      scan.invalid_length = 1;
      return scan;
    }
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(need); ++j) {
      if (i + j >= n) {
        scan.valid_prefix = i;
        scan.incomplete = true;
        return scan;
      }
      const auto b = static_cast<unsigned char>(bytes[i + j]);
      const bool ok = j == 1 ? second_byte_ok(lead, b) : (b >= 0x80 && b <= 0xBF);
      if (!ok) {
        scan.valid_prefix = i;
        scan.invalid_length = j;  // the maximal subpart: lead plus the good bytes
        return scan;
      }
    }
    i += j;
  }
  scan.valid_prefix = n;
  return scan;
}

void Utf8Stream::feed(std::string_view bytes, const Emit& emit) {
  if (!carry_.empty()) {
    // Complete the held-back character first, through the carry buffer.
    carry_.append(bytes.data(), bytes.size());
    std::string joined;
    joined.swap(carry_);
    decode(joined, emit);
    return;
  }
  decode(bytes, emit);
}

void Utf8Stream::decode(std::string_view rest, const Emit& emit) {
  while (!rest.empty()) {
    const Utf8Scan scan = scan_utf8(rest);
    if (scan.valid_prefix > 0) {
      emit(std::string(rest.substr(0, scan.valid_prefix)));
      rest.remove_prefix(scan.valid_prefix);
      continue;
    }
    if (scan.invalid_length > 0) {
      emit(std::string(kReplacementChar));
      rest.remove_prefix(scan.invalid_length);
      continue;
    }
    break;  // the beginning of a character the next read may complete
  }
  carry_.assign(rest.data(), rest.size());
}

void Utf8Stream::finish(const Emit& emit) {
  if (carry_.empty()) return;
  // What is left is at most the first bytes of one character: it can only
  // become a single replacement character.
  carry_.clear();
  emit(std::string(kReplacementChar));
}

}  // namespace quenk::pty
