#pragma once
// quenkfile://localhost/<percent-encoded absolute path>: local files for the
// pages of capability windows (screenshots, session logs, media), with byte
// ranges so media can seek. Other windows get 403.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace quenk::shell {

void handle_file_request(WebKitURISchemeRequest* request, gpointer user_data);

// The absolute file path a file-scheme URI names, or nullopt (other scheme
// or host, bad escape, NUL byte, relative path after decoding).
std::optional<std::string> file_path_from_uri(std::string_view uri);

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
