/*
 * Converts between PNG bytes and RGBA pixels through gdk-pixbuf. Each function returns either a
 * value or an error text, and releases its GLib objects on both outcomes.
 */
#include "app/desktop/png_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace quenk::desktop {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

DecodedImage decode_png(std::string_view bytes) {
  // The size test comes first so that memcmp does not read past the end of short input.
  if (bytes.size() < sizeof kPngSignature ||
      std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0)
    return {std::nullopt, "the data is not a PNG image"};
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) return {std::nullopt, error ? error->message : "no PNG decoder"};
  const bool fed =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A loader has to be closed before its last reference goes, even after a failed write. The error
  // is passed only if the write succeeded, since a GError that is already set must not be set
  // again.
  const bool closed = gdk_pixbuf_loader_close(loader, fed ? &error : nullptr);
  if (!fed || !closed) return {std::nullopt, error ? error->message : "damaged PNG data"};
  // The loader owns this pixbuf, so it is not unreferenced here.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf) return {std::nullopt, "damaged PNG data"};
  auto image = shell::rgba_from_pixbuf(pixbuf);
  if (!image) return {std::nullopt, "unsupported PNG pixel layout"};
  return {std::move(image), {}};
}

EncodedPng encode_png(const shell::RgbaImage& image) {
  GdkPixbuf* pixbuf = shell::pixbuf_from_rgba(image);
  if (!pixbuf) return {std::nullopt, "invalid image size"};
  gchar* buffer = nullptr;
  gsize size = 0;
  g_autoptr(GError) error = nullptr;
  // The last nullptr ends the list of encoder options, which is empty.
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return {std::nullopt, error ? error->message : "PNG encoder failed"};
  std::string out(buffer, size);
  g_free(buffer);
  return {std::move(out), {}};
}

}  // namespace quenk::desktop
