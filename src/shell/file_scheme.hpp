#pragma once
// quenkfile://localhost/<percent-encoded absolute path>: the app's own files
// (screenshots, session logs under ~/.quenkdesk) for the pages of capability
// windows, with byte ranges so media can seek. Other windows get 403, and so
// does any path outside those folders once links are followed (404 when it
// does not exist). Every answer carries "Content-Security-Policy: sandbox;
// default-src 'none'" and nosniff, and HTML, SVG, XML and script files come
// as plain text: nothing served here runs script.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenk::shell {

void handle_file_request(WebKitURISchemeRequest* request, gpointer user_data);

// The absolute file path a file-scheme URI names, or nullopt (other scheme
// or host, bad escape, NUL byte, relative path after decoding).
std::optional<std::string> file_path_from_uri(std::string_view uri);

// `path` with every link followed, when it lies inside one of `roots`
// (themselves resolved); none otherwise or when it does not exist.
std::optional<std::string> confined_file_path(const std::string& path, const std::vector<std::string>& roots);
// The folders served: ~/.quenkdesk (none without a home folder).
std::vector<std::string> file_scheme_roots();
// The Content-Type a file is served with: its type by extension, but plain
// text for HTML, XHTML, SVG, XML and script.
std::string file_scheme_type(std::string_view path);

struct ByteRange {
  std::uint64_t first = 0;  // inclusive
  std::uint64_t last = 0;   // inclusive
};
enum class RangeKind { whole, partial, unsatisfiable };
struct RangeResult {
  RangeKind kind = RangeKind::whole;
  ByteRange range;
};
// Reads one "Range: bytes=..." value against a file of `size` bytes. Absent,
// malformed or multi-range values give Whole (served as 200).
RangeResult parse_byte_range(std::string_view header, std::uint64_t size);

}  // namespace quenk::shell
