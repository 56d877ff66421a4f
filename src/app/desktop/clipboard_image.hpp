#pragma once
// Pictures to and from the system clipboard, as PNG only. Main thread.
// Every error leaves the clipboard as it was.
#include <optional>
#include <string>
#include <string_view>

namespace quenk::desktop {

// Decodes PNG bytes ("image decode: <text>" for anything else) and puts the
// picture on the clipboard ("clipboard: ...", "clipboard image write: ...").
std::optional<std::string> set_clipboard_image(std::string_view png_bytes);

// Reads the whole file ("read image: <text>"), then set_clipboard_image.
std::optional<std::string> clipboard_write_image_file(const std::string& path);

// Strict Base64 ("base64 decode: <text>"), then set_clipboard_image.
std::optional<std::string> clipboard_write_image_base64(std::string_view base64_data);

struct ClipboardPng {
  std::optional<std::string> base64;  // none: the clipboard holds no image
  std::string error;
};
// The clipboard's picture as the padded Base64 text of a PNG.
ClipboardPng clipboard_read_image_png_base64();

// clipboard_write_image_file with every failure ignored.
void copy_image_file_to_clipboard(const std::string& path);

}  // namespace quenk::desktop
