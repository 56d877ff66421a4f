/*
 * Looks up embedded files and unpacks them. find() turns a request path into a key with
 * normalize_path and runs a binary search over the generated index. The Asset it returns holds an
 * offset and sizes for one shared blob, and bytes() decompresses that slice into a fresh string on
 * each call. Both searches rely on sorted tables: the MIME table is checked at compile time, while
 * the index must arrive in byte order.
 */
#include "shell/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "shell/asset_store_index.hpp"

namespace quenk::shell::assets {
namespace {

// Gives -1 for a non-digit, which normalize_path tests before it combines two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct MimeEntry {
  std::string_view ext;
  std::string_view mime;
};

// Sorted by extension.
constexpr std::array<MimeEntry, 33> kMime{{
    {"avif", "image/avif"},       {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},         {"css", "text/css"},
    {"csv", "text/csv"},          {"eot", "application/vnd.ms-fontobject"},
    {"gif", "image/gif"},         {"htm", "text/html"},
    {"html", "text/html"},        {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},
    {"js", "text/javascript"},    {"json", "application/json"},
    {"map", "application/json"},  {"md", "text/markdown"},
    {"mjs", "text/javascript"},   {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},         {"otf", "font/otf"},
    {"pdf", "application/pdf"},   {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"tflite", "application/octet-stream"},
    {"ttf", "font/ttf"},          {"txt", "text/plain"},
    {"wasm", "application/wasm"}, {"wav", "audio/wav"},
    {"webm", "video/webm"},       {"webp", "image/webp"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"xml", "application/xml"},
}};

// mime_for_path searches this table by halves, so an entry out of order could hide some
// extensions; here it stops the build.
static_assert(std::is_sorted(kMime.begin(), kMime.end(),
                             [](const MimeEntry& a, const MimeEntry& b) { return a.ext < b.ext; }));

}  // namespace

std::span<const std::uint8_t> Asset::compressed() const {
  return {quenk_asset_blob + offset, compressed_size};
}

std::string Asset::bytes() const {
  std::string out(size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes produced, so a stream
  // that is too short is noticed below.
  std::size_t out_size = size;
  // An empty file still has a (tiny) brotli stream; the decoder wants a
  // non-null output buffer even for zero bytes.
  char dummy = 0;
  auto* dst = reinterpret_cast<std::uint8_t*>(size ? out.data() : &dummy);
  BrotliDecoderResult r = BrotliDecoderDecompress(compressed_size, quenk_asset_blob + offset, &out_size, dst);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != size)
    throw std::runtime_error("asset " + std::string(path) + " does not decompress");
  return out;
}

std::string_view Asset::mime() const { return mime_for_path(path); }

std::string_view mime_for_path(std::string_view path) {
  // Only the last segment counts, so the dot in "/v1.2/readme" does not start an extension.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A trailing dot, as in "/file.", counts as no extension.
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
  auto it = std::lower_bound(kMime.begin(), kMime.end(), ext,
                             [](const MimeEntry& e, const std::string& x) { return e.ext < x; });
  if (it != kMime.end() && it->ext == ext) return it->mime;
  return "application/octet-stream";
}

std::optional<std::string> normalize_path(std::string_view url_path) {
  // Cut before decoding, so an escaped "%3F" stays in the file name as '?'.
  auto cut = url_path.find_first_of("?#");
  if (cut != std::string_view::npos) url_path = url_path.substr(0, cut);
  if (url_path.empty() || url_path.front() != '/') return std::nullopt;
  std::string out;
  out.reserve(url_path.size());
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    char c = url_path[i];
    if (c == '%') {
      // Both digits must exist: in "/a%4" i is 2 and the size is 4, so the path is rejected before
      // a read past the end.
      if (i + 2 >= url_path.size()) return std::nullopt;
      int hi = hex_value(url_path[i + 1]), lo = hex_value(url_path[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  if (out == "/") out = "/index.html";
  return out;
}

std::span<const Asset> all() { return {generated::kAssets, generated::kAssetCount}; }

const Asset* find(std::string_view url_path) {
  auto key = normalize_path(url_path);
  if (!key) return nullptr;
  auto table = all();
  auto it = std::lower_bound(table.begin(), table.end(), *key,
                             [](const Asset& a, const std::string& k) { return a.path < k; });
  // lower_bound gives the first path not less than the key, which may be another file or the end,
  // hence the equality test. The pointer leads into the generated table, so callers do not free
  // it.
  if (it != table.end() && it->path == *key) return &*it;
  return nullptr;
}

}  // namespace quenk::shell::assets
