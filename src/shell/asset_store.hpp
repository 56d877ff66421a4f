#pragma once
// The page, embedded: every file of the built public/ tree, each stored as one
// brotli stream in read-only data (cmake/20-assets.cmake builds the blob and
// its index). Lookups are by exact URL path; bytes are decompressed on each
// request.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenk::shell::assets {

struct Asset {
  std::string_view path;        // URL path below the front-end folder, e.g. "/bundle.js"
  std::size_t offset;           // into the embedded blob
  std::size_t compressed_size;  // bytes of the brotli stream
  std::size_t size;             // bytes after decompression

  // The brotli stream as embedded.
  std::span<const std::uint8_t> compressed() const;
  // The file's bytes. Throws std::runtime_error if the stream does not decode
  // to exactly `size` bytes (a corrupt build).
  std::string bytes() const;
  // The MIME type by file extension (see mime_for_path).
  std::string_view mime() const;
};

// Maps a request path to the store key: drops "?query" and "#fragment",
// percent-decodes, and maps "/" to "/index.html". nullopt when the path does
// not start with '/', has a bad %-escape, or decodes to a NUL byte.
std::optional<std::string> normalize_path(std::string_view url_path);

// The asset for a request path (normalised as above), or nullptr.
const Asset* find(std::string_view url_path);

// Every embedded asset, sorted by path.
std::span<const Asset> all();

// MIME type by extension, without parameters: "text/javascript" for .js and
// .mjs, "text/html", "text/css", "application/json", "application/wasm",
// "font/woff2", "image/svg+xml", ...; "application/octet-stream" when unknown.
// Text types (text/*, application/json, image/svg+xml) are always UTF-8 here.
std::string_view mime_for_path(std::string_view path);

}  // namespace quenk::shell::assets
