#include "app/desktop/clipboard_image.hpp"

#include <glib.h>

#include "app/desktop/png_image.hpp"
#include "app/desktop/strict_base64.hpp"
#include "shell/clipboard.hpp"

namespace quenk::desktop {

std::optional<std::string> set_clipboard_image(std::string_view png_bytes) {
  auto decoded = decode_png(png_bytes);
  if (!decoded.image) return "image decode: " + decoded.error;
  return shell::clipboard_set_image(*decoded.image);
}

std::optional<std::string> clipboard_write_image_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error))
    return std::string("read image: ") + (error ? error->message : "unreadable file");
  std::string bytes(contents, length);
  g_free(contents);
  return set_clipboard_image(bytes);
}

std::optional<std::string> clipboard_write_image_base64(std::string_view base64_data) {
  auto decoded = base64_decode(base64_data);
  if (!decoded.bytes) return "base64 decode: " + decoded.error;
  return set_clipboard_image(*decoded.bytes);
}

ClipboardPng clipboard_read_image_png_base64() {
  auto read = shell::clipboard_read_image();
  if (!read.error.empty()) return {std::nullopt, read.error};
  if (!read.image) return {};
  if (!read.image->consistent()) return {std::nullopt, "invalid RGBA buffer from clipboard"};
  auto png = encode_png(*read.image);
  if (!png.bytes) return {std::nullopt, "png encode: " + png.error};
  return {base64_encode(*png.bytes), {}};
}

void copy_image_file_to_clipboard(const std::string& path) { (void)clipboard_write_image_file(path); }

}  // namespace quenk::desktop
