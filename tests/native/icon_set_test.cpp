// The product's icon: the shipped icon set under config/icons/ (what the
// bundle names, what the desktop entry installs) and the icon every window
// carries, all drawn from the one mark the configuration holds.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/app_config.hpp"
#include "shell/window_icon.hpp"

namespace {

namespace fs = std::filesystem;

// Taken from the source tree named at build time, so the tests do not depend on the working
// directory or on an installed copy.
const fs::path kIconDir = fs::path(QUENK_SOURCE_DIR) / "config" / "icons";

// The pixbuf's pixels as tight RGBA rows (empty when it has no alpha).
std::vector<std::uint8_t> rgba_of(GdkPixbuf* pixbuf) {
  // Other layouts give an empty result, which then fails the comparison with the mark instead of
  // being read with the wrong pixel size.
  if (gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return {};
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* px = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  // Rows may be padded, so each starts at y * stride but only w * 4 bytes of it are copied. A
  // 10-pixel row gives 40 bytes whatever the stride. The last row may lack its padding, another
  // reason not to copy whole strides.
  for (int y = 0; y < h; ++y) out.insert(out.end(), px + y * stride, px + y * stride + w * 4);
  return out;
}

// Mean absolute difference per channel value of two equal-sized RGBA
// images, colours weighted by their alpha (a clear pixel has no colour).
double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // 255 is the largest difference possible, so images that cannot be compared fail any sensible
  // limit.
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    // Colour times alpha, scaled back by 255: a value of 200 that is opaque in one image and clear
    // in the other adds 200, while two clear pixels add 0 whatever colours they store. The bytes
    // are promoted to int, so the difference may be negative before abs.
    for (std::size_t c = 0; c < 3; ++c) sum += std::abs(a[i + c] * a[i + 3] - b[i + c] * b[i + 3]) / 255.0;
    sum += std::abs(int(a[i + 3]) - int(b[i + 3]));
  }
  return sum / static_cast<double>(a.size());
}

// With a size the image is scaled to fit a square of that many pixels, otherwise it keeps its own
// size. On failure it returns null and fills *error. The caller owns the result, hence g_autoptr
// in the tests.
GdkPixbuf* load(const fs::path& file, std::string* error, int size = -1) {
  GError* err = nullptr;
  GdkPixbuf* pixbuf = size > 0 ? gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, &err)
                               : gdk_pixbuf_new_from_file(file.c_str(), &err);
  if (!pixbuf) *error = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return pixbuf;
}

TEST(IconSet, EveryBundleIconTheConfigurationNamesIsShipped) {
  const quenk::AppConfig config = quenk::build_app_config();
  // An empty list would let the loop below pass without checking a single file.
  ASSERT_FALSE(config.bundle_icons.empty());
  for (const std::string& icon : config.bundle_icons)
    EXPECT_TRUE(fs::is_regular_file(fs::path(QUENK_SOURCE_DIR) / "config" / icon)) << icon;
}

TEST(IconSet, ShippedImagesAreTheMarkPixelForPixel) {
  struct Case {
    const char* file;
    int size;
  };
  const Case cases[] = {{"16x16.png", 16},    {"32x32.png", 32},      {"48x48.png", 48},
                        {"64x64.png", 64},    {"128x128.png", 128},   {"256x256.png", 256},
                        {"512x512.png", 512}, {"128x128@2x.png", 256}};
  for (const Case& c : cases) {
    std::string error;
    g_autoptr(GdkPixbuf) pixbuf = load(kIconDir / c.file, &error);
    ASSERT_NE(pixbuf, nullptr) << c.file << ": " << error;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), c.size) << c.file;
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), c.size) << c.file;
    EXPECT_TRUE(rgba_of(pixbuf) == quenk::render_product_mark(c.size)) << c.file << " differs from the mark";
  }
  // The 32-pixel image is the configuration's own window icon.
  EXPECT_EQ(quenk::render_product_mark(quenk::AppConfig::kIconSize),
            quenk::build_app_config().default_icon_rgba);
}

// Unpacks the PNG images from the ICO and ICNS files by hand, compares each exactly with the mark
// drawn at its size, and then compares the SVG with a small tolerance.
TEST(IconSet, ContainersAndVectorDrawTheSameMark) {
  // Both containers hold PNG images; each must be the mark at its size.
  struct Image {
    int size;
    std::vector<std::uint8_t> png;
  };
  auto read_all = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Reads n bytes with the lowest first, as ICO stores its numbers: the bytes 00 01 give 256. at()
  // throws past the end, so a cut-off file fails the test.
  auto le = [](const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
  };
  // ICNS stores its numbers with the highest byte first, so 00 00 01 00 gives 256.
  auto be32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
  };

  std::vector<Image> ico_images;
  const auto ico = read_all(kIconDir / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  ASSERT_EQ(le(ico, 0, 2), 0u);
  ASSERT_EQ(le(ico, 2, 2), 1u) << "an icon, not a cursor";
  for (std::uint32_t i = 0; i < le(ico, 4, 2); ++i) {
    // The directory follows the 6-byte header with 16 bytes per image, so the third entry starts
    // at 6 + 32 = 38.
    const std::size_t entry = 6 + 16 * i;
    // The width has a single byte, in which 256 does not fit; the format writes it as 0.
    const int size = ico.at(entry) == 0 ? 256 : ico.at(entry);
    const std::size_t length = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
    // Checked before the iterators are formed, which would otherwise point past the end of the
    // file data.
    ASSERT_LE(offset + length, ico.size());
    ico_images.push_back(
        {size, {ico.begin() + static_cast<long>(offset), ico.begin() + static_cast<long>(offset + length)}});
  }

  const std::map<std::string, int> icns_sizes = {{"icp4", 16},  {"icp5", 32},  {"icp6", 64},
                                                 {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
  std::vector<Image> icns_images;
  const auto icns = read_all(kIconDir / "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  ASSERT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The length in the file header counts the header too, so it must equal the file size.
  ASSERT_EQ(be32(icns, 4), icns.size());
  for (std::size_t at = 8; at < icns.size();) {
    const std::string type(icns.begin() + static_cast<long>(at), icns.begin() + static_cast<long>(at + 4));
    const std::size_t length = be32(icns, at + 4);
    // An element's length includes its own 8-byte header. An element at 8 with length 500 has its
    // PNG in bytes 16 to 507 and the next starts at 508. A length of 0 would keep this loop on the
    // same spot for ever.
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    ASSERT_TRUE(icns_sizes.count(type)) << "unexpected element " << type;
    icns_images.push_back(
        {icns_sizes.at(type),
         {icns.begin() + static_cast<long>(at + 8), icns.begin() + static_cast<long>(at + length)}});
    at += length;
  }

  for (const auto* images : {&ico_images, &icns_images}) {
    // Keeps a container that lists few or no images from passing unnoticed.
    EXPECT_GE(images->size(), 5u);
    for (const Image& image : *images) {
      g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      ASSERT_TRUE(gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr));
      ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
      // The loader keeps ownership of this pixbuf, so it is not released here and is valid only
      // while the loader lives.
      GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      ASSERT_NE(pixbuf, nullptr);
      EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), image.size);
      EXPECT_TRUE(rgba_of(pixbuf) == quenk::render_product_mark(image.size)) << "image of " << image.size;
    }
  }

  // The SVG is drawn by hand: it must look the same, up to anti-aliasing.
  std::string error;
  g_autoptr(GdkPixbuf) svg = load(kIconDir / "icon.svg", &error, 64);
  // SVG support is a separate gdk-pixbuf loader that a machine may lack, so its absence skips the
  // rest and does not fail the test.
  if (!svg) GTEST_SKIP() << "no SVG image loader here: " << error;
  ASSERT_EQ(gdk_pixbuf_get_width(svg), 64);
  // (Anti-aliasing alone stays well below 1; a missing cursor bar is about 3.)
  EXPECT_LT(mean_difference(rgba_of(svg), quenk::render_product_mark(64)), 1.0);
}

TEST(WindowIcon, EveryWindowGetsTheMarkAtEverySize) {
  // Unlike gtk_init, the check variant reports a missing display and does not end the process.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  const quenk::AppConfig config = quenk::build_app_config();
  ASSERT_EQ(quenk::shell::apply_default_window_icon(config),
            static_cast<int>(quenk::shell::kWindowIconSizes.size()));
  GList* icons = gtk_window_get_default_icon_list();
  std::vector<int> sizes;
  for (GList* l = icons; l; l = l->next) {
    auto* pixbuf = GDK_PIXBUF(l->data);
    const int size = gdk_pixbuf_get_width(pixbuf);
    sizes.push_back(size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size);
    if (size == quenk::AppConfig::kIconSize) {
      EXPECT_EQ(rgba_of(pixbuf), config.default_icon_rgba);
    }
  }
  // Only the list belongs to the caller; the pixbufs in it are still GTK's and must not be
  // unreferenced.
  g_list_free(icons);
  // Compares the order as well as the sizes, so the list must come back as kWindowIconSizes has
  // it.
  EXPECT_EQ(sizes,
            std::vector<int>(quenk::shell::kWindowIconSizes.begin(), quenk::shell::kWindowIconSizes.end()));

  // A configuration without its icon leaves the windows as they are.
  quenk::AppConfig without = config;
  without.default_icon_rgba.clear();
  EXPECT_EQ(quenk::shell::apply_default_window_icon(without), 0);
}

}  // namespace
