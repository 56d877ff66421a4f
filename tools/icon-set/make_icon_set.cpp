// Writes the product's icon set into a folder (config/icons/ in the
// repository): PNGs of the mark at the sizes desktops use, the 2x variant,
// and the Windows and macOS containers the bundle names. The pixels come
// from the same drawing as the windows' icon, so every copy matches.
//   quenk_make_icon_set <folder>
// scripts/make-icons.sh builds and runs it; the SVG beside them is kept by
// hand and draws the same shapes.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/app_config.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes png_of_mark(int size) {
  const Bytes rgba = quenk::render_product_mark(size);
  g_autoptr(GBytes) data = g_bytes_new(rgba.data(), rgba.size());
  g_autoptr(GdkPixbuf) pixbuf =
      gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
  gchar* buffer = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, "compression", "9", nullptr)) {
    std::fprintf(stderr, "cannot encode a %d px PNG: %s\n", size, error ? error->message : "unknown error");
    return {};
  }
  Bytes out(buffer, buffer + length);
  g_free(buffer);
  return out;
}

void put_le(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_be32(Bytes& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// ICO with PNG-compressed images (a width or height of 256 is written as 0).
Bytes ico_of(const std::vector<std::pair<int, Bytes>>& images) {
  Bytes out;
  put_le(out, 0, 2);
  put_le(out, 1, 2);
  put_le(out, static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& [size, png] : images) {
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put_le(out, 1, 2);   // planes
    put_le(out, 32, 2);  // bits per pixel
    put_le(out, static_cast<std::uint32_t>(png.size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(png.size());
  }
  for (const auto& image : images) out.insert(out.end(), image.second.begin(), image.second.end());
  return out;
}

// ICNS with PNG payloads, one element per type.
Bytes icns_of(const std::vector<std::pair<const char*, Bytes>>& elements) {
  Bytes body;
  for (const auto& [type, png] : elements) {
    body.insert(body.end(), type, type + 4);
    put_be32(body, static_cast<std::uint32_t>(png.size() + 8));
    body.insert(body.end(), png.begin(), png.end());
  }
  Bytes out{'i', 'c', 'n', 's'};
  put_be32(out, static_cast<std::uint32_t>(body.size() + 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool write_file(const std::string& path, const Bytes& data) {
  if (data.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  for (int size : {16, 32, 48, 64, 128, 256, 512}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    ok = write_file(dir + "/" + name, png_of_mark(size)) && ok;
  }
  ok = write_file(dir + "/128x128@2x.png", png_of_mark(256)) && ok;
  ok = write_file(dir + "/icon.ico", ico_of({{16, png_of_mark(16)},
                                             {32, png_of_mark(32)},
                                             {48, png_of_mark(48)},
                                             {64, png_of_mark(64)},
                                             {128, png_of_mark(128)},
                                             {256, png_of_mark(256)}})) &&
       ok;
  ok = write_file(dir + "/icon.icns", icns_of({{"icp4", png_of_mark(16)},
                                               {"icp5", png_of_mark(32)},
                                               {"icp6", png_of_mark(64)},
                                               {"ic07", png_of_mark(128)},
                                               {"ic08", png_of_mark(256)},
                                               {"ic09", png_of_mark(512)}})) &&
       ok;
  return ok ? 0 : 1;
}
