#pragma once
// Base64 with the standard alphabet (A-Z, a-z, 0-9, '+', '/') and '='
// padding: written when encoding and required when decoding. The decoder
// accepts nothing else: no white space, no line breaks, no "data:" prefix,
// no missing padding, no stray bits in the last symbol.
#include <optional>
#include <string>
#include <string_view>

namespace quenk::desktop {

std::string base64_encode(std::string_view bytes);

struct Base64Decoded {
  std::optional<std::string> bytes;
  std::string error;  // why the text is not strict Base64
};
Base64Decoded base64_decode(std::string_view text);

}  // namespace quenk::desktop
