/*
 * Moves images between the desktop clipboard and tightly packed RGBA buffers. Writing wraps a copy
 * of the pixels in a pixbuf and hands it to GTK; reading takes a pixbuf from GTK and unpacks it
 * row by row. Both directions first open the clipboard through the same helper, so a missing
 * display is reported in the same way, ahead of problems with the image.
 */
#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

#include <cstring>

namespace quenk::shell {
namespace {

// Returns null exactly when it has written *error, so error must not be null. GTK owns the
// clipboard object; callers must not unref it.
GtkClipboard* open_clipboard(std::string* error) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    *error = "clipboard: no display to hold the clipboard";
    return nullptr;
  }
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) *error = "clipboard: the display has no clipboard";
  return clipboard;
}

}  // namespace

std::optional<RgbaImage> rgba_from_pixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return std::nullopt;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (!((channels == 4 && alpha) || (channels == 3 && !alpha))) return std::nullopt;
  RgbaImage out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  if (out.width <= 0 || out.height <= 0) return std::nullopt;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // The read-only accessor avoids the copy that gdk_pixbuf_get_pixels makes for a pixbuf built
  // from immutable bytes.
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    // Source rows may end in padding: 3 RGB pixels take 9 bytes but may have a stride of 12. So
    // rows are found by stride and only the pixel bytes are read, while the output has no gaps.
    const guint8* row = pixels + static_cast<size_t>(y) * stride;
    std::uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * out.width * 4;
    if (channels == 4) {
      std::memcpy(dst, row, static_cast<size_t>(out.width) * 4);
      continue;
    }
    for (int x = 0; x < out.width; ++x) {
      dst[x * 4 + 0] = row[x * 3 + 0];
      dst[x * 4 + 1] = row[x * 3 + 1];
      dst[x * 4 + 2] = row[x * 3 + 2];
      dst[x * 4 + 3] = 0xff;
    }
  }
  return out;
}

GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image) {
  if (!image.consistent()) return nullptr;
  // g_bytes_new copies the pixels and the pixbuf takes its own reference to the bytes, so neither
  // the image nor this reference has to outlive the call.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

std::optional<base::Error> clipboard_set_image(const RgbaImage& image) {
  std::string error;
  GtkClipboard* clipboard = open_clipboard(&error);
  if (!clipboard) return base::Error{base::ErrorCode::unavailable, error};
  GdkPixbuf* pixbuf = pixbuf_from_rgba(image);
  if (!pixbuf)
    return base::Error{base::ErrorCode::invalid_argument, "clipboard image write: the image has no pixels"};
  // Must come before the storing hint below, because GTK resets that hint when the clipboard's
  // owner changes.
  gtk_clipboard_set_image(clipboard, pixbuf);
  g_object_unref(pixbuf);
  // Let a clipboard manager keep the image after we exit.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return std::nullopt;
}

ClipboardImageRead clipboard_read_image() {
  ClipboardImageRead out;
  std::string error;
  GtkClipboard* clipboard = open_clipboard(&error);
  if (!clipboard) {
    out.error = base::Error{base::ErrorCode::unavailable, error};
    return out;
  }
  GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard);
  // Both members stay empty here: having no image is not an error. The same result comes from a
  // pixbuf whose layout rgba_from_pixbuf does not accept.
  if (!pixbuf) return out;
  out.image = rgba_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return out;
}

}  // namespace quenk::shell
