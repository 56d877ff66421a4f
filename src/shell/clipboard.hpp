#pragma once
// The desktop's clipboard for images: 8-bit RGBA pixels in and out (GTK's
// clipboard, which offers the image to other programs as PNG and the other
// image types it knows). Main thread. Reading waits for the clipboard's
// owner in a nested main loop; the command dispatcher queues calls that
// arrive meanwhile.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quenk::shell {

// Width x height pixels, row after row, 4 bytes (R, G, B, A) a pixel.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool consistent() const {
    return width > 0 && height > 0 &&
           rgba.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  }
};

// Any 8-bit RGB or RGBA pixbuf as tight RGBA (opaque alpha added); nullopt
// for other layouts.
std::optional<RgbaImage> rgba_from_pixbuf(GdkPixbuf* pixbuf);
// A new pixbuf holding a copy of the pixels, or nullptr when the image is
// not consistent. The caller unrefs it.
GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image);

// Puts the image on the clipboard. Errors: "clipboard: <text>" when there
// is no clipboard to open (no display; unavailable), "clipboard image
// write: <text>" (invalid-argument).
std::optional<base::Error> clipboard_set_image(const RgbaImage& image);

struct ClipboardImageRead {
  std::optional<RgbaImage> image;    // none: the clipboard holds no image
  std::optional<base::Error> error;  // "clipboard: <text>" when it cannot be opened
};
ClipboardImageRead clipboard_read_image();

}  // namespace quenk::shell
