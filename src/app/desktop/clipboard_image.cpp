/*
 * Moves pictures between the system clipboard and PNG data held in a file or Base64 text. Both
 * write paths reduce their input to raw PNG bytes and meet in set_clipboard_image, which decodes
 * them completely before it touches the clipboard. Reading runs the other way: RGBA pixels, then
 * PNG, then Base64.
 */
#include "app/desktop/clipboard_image.hpp"

#include <glib.h>

#include "app/desktop/png_image.hpp"
#include "app/desktop/strict_base64.hpp"
#include "shell/clipboard.hpp"

namespace quenk::desktop {

using base::Error;
using base::ErrorCode;

std::optional<Error> set_clipboard_image(std::string_view png_bytes) {
  auto decoded = decode_png(png_bytes);
  if (!decoded.image) return Error{ErrorCode::invalid_argument, "image decode: " + decoded.error};
  return shell::clipboard_set_image(*decoded.image);
}

std::optional<Error> clipboard_write_image_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    ErrorCode code = ErrorCode::io;
    // GError codes have meaning only within their domain, so the domain is checked before the code
    // is compared.
    if (error && error->domain == G_FILE_ERROR) {
      if (error->code == G_FILE_ERROR_NOENT) code = ErrorCode::not_found;
      if (error->code == G_FILE_ERROR_ACCES || error->code == G_FILE_ERROR_PERM)
        code = ErrorCode::permission_denied;
    }
    return Error{code, std::string("read image: ") + (error ? error->message : "unreadable file")};
  }
  // The length is passed because PNG data contains zero bytes, at which a plain C string would
  // end.
  std::string bytes(contents, length);
  g_free(contents);
  return set_clipboard_image(bytes);
}

std::optional<Error> clipboard_write_image_base64(std::string_view base64_data) {
  auto decoded = base64_decode(base64_data);
  if (!decoded.bytes) return Error{ErrorCode::invalid_argument, "base64 decode: " + decoded.error};
  return set_clipboard_image(*decoded.bytes);
}

ClipboardPng clipboard_read_image_png_base64() {
  auto read = shell::clipboard_read_image();
  if (read.error) return {std::nullopt, read.error};
  if (!read.image) return {};
  // The buffer must match its stated dimensions before the encoder reads pixels from it.
  if (!read.image->consistent())
    return {std::nullopt, Error{ErrorCode::invalid_data, "invalid RGBA buffer from clipboard"}};
  auto png = encode_png(*read.image);
  if (!png.bytes) return {std::nullopt, Error{ErrorCode::internal, "png encode: " + png.error}};
  return {base64_encode(*png.bytes), {}};
}

void copy_image_file_to_clipboard(const std::string& path) { (void)clipboard_write_image_file(path); }

}  // namespace quenk::desktop
