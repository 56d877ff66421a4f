#pragma once
// PNG, and only PNG, to and from 8-bit RGBA pixels (through gdk-pixbuf).
// The format is recognised from the data itself; anything that is not a
// PNG is refused before a decoder sees it.
#include <optional>
#include <string>
#include <string_view>

#include "shell/clipboard.hpp"

namespace quenk::desktop {

struct DecodedImage {
  std::optional<shell::RgbaImage> image;
  std::string error;  // the codec's text
};
DecodedImage decode_png(std::string_view bytes);

struct EncodedPng {
  std::optional<std::string> bytes;
  std::string error;
};
EncodedPng encode_png(const shell::RgbaImage& image);

}  // namespace quenk::desktop
