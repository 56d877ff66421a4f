#pragma once
// Pictures to and from the system clipboard, as PNG only. Main thread.
// Every error leaves the clipboard as it was.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quenk::desktop {

// Decodes PNG bytes ("image decode: <text>", invalid-argument, for anything
// else) and puts the picture on the clipboard ("clipboard: ...",
// "clipboard image write: ...").
std::optional<base::Error> set_clipboard_image(std::string_view png_bytes);

// Reads the whole file ("read image: <text>": not-found, permission-denied
// or io), then set_clipboard_image.
std::optional<base::Error> clipboard_write_image_file(const std::string& path);

// Strict Base64 ("base64 decode: <text>", invalid-argument), then
// set_clipboard_image.
std::optional<base::Error> clipboard_write_image_base64(std::string_view base64_data);

struct ClipboardPng {
  std::optional<std::string> base64;  // none: the clipboard holds no image
  std::optional<base::Error> error;
};
// The clipboard's picture as the padded Base64 text of a PNG.
ClipboardPng clipboard_read_image_png_base64();

// clipboard_write_image_file with every failure ignored.
void copy_image_file_to_clipboard(const std::string& path);

}  // namespace quenk::desktop
