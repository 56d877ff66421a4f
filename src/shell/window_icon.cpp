#include "shell/window_icon.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

namespace quenk::shell {
namespace {

// A pixbuf over its own copy of `rgba` (size x size, 8-bit RGBA).
GdkPixbuf* pixbuf_from_rgba(const std::vector<std::uint8_t>& rgba, int size) {
  const auto expected = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4;
  if (size <= 0 || rgba.size() != expected) return nullptr;
  g_autoptr(GBytes) bytes = g_bytes_new(rgba.data(), rgba.size());
  return gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
}

}  // namespace

int apply_default_window_icon(const AppConfig& config) {
  // Without the configuration's own image the window keeps GTK's default:
  // the other sizes alone would show a mark the configuration does not name.
  GdkPixbuf* configured = pixbuf_from_rgba(config.default_icon_rgba, AppConfig::kIconSize);
  if (!configured) return 0;
  GList* icons = nullptr;
  for (int size : kWindowIconSizes) {
    GdkPixbuf* pixbuf = size == AppConfig::kIconSize ? g_object_ref(configured)
                                                     : pixbuf_from_rgba(render_product_mark(size), size);
    if (pixbuf) icons = g_list_append(icons, pixbuf);
  }
  g_object_unref(configured);
  const int count = static_cast<int>(g_list_length(icons));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  return count;
}

}  // namespace quenk::shell
