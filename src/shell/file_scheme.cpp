/*
 * Serves local files to app pages over a custom URI scheme, with byte ranges so that media can
 * seek. A request passes the caller check, then URI decoding, then confinement to the allowed
 * roots, and only then is the file opened. The Range header decides between a stream of the whole
 * file, a stream from an offset to the end, and a bounded block read into memory. The response
 * headers are built once, early on, and each later exit either hands them to a finishing helper or
 * releases them.
 */
#include "shell/file_scheme.hpp"

#include <gio/gio.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/runtime_paths.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/asset_store.hpp"
#include "shell/capability.hpp"
#include "shell/origin.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {
namespace {

constexpr std::uint64_t kMaxInMemoryRange = 64ull << 20;

// Accepts plain decimal digits only, so signs, blanks and empty text fail. A number too large for
// 64 bits fails as well, instead of wrapping.
bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool caller_may_read_files(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // A request without a view, or from a view that belongs to no known window, is refused.
  Window* w = view ? window_for_view(view) : nullptr;
  return w && window_page_trusted(*w);
}

void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, std::uint64_t length,
                        int status, const char* reason, const std::string& type,
                        SoupMessageHeaders* headers) {
  // The length must match what the stream will deliver from its current position, so a partial
  // answer has to seek first.
  g_autoptr(WebKitURISchemeResponse) resp =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  // Callers must not use or release the headers after this call.
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
}

// Served documents are inert: a sandbox without script, nothing loaded.
constexpr const char* kFileCsp = "sandbox; default-src 'none'";

std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  // Follows symbolic links and removes "..", and fails when the path does not exist.
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace

// Returns the resolved path, which the caller should open in place of the one asked for, since
// that is the path that was checked. Roots are resolved too, so a root that is itself a link still
// matches; one that does not exist is skipped.
std::optional<std::string> confined_file_path(const std::string& path,
                                              const std::vector<std::string>& roots) {
  auto real = real_path(path);
  if (!real) return std::nullopt;
  for (const auto& root : roots) {
    auto real_root = real_path(root);
    if (!real_root) continue;
    std::string prefix = *real_root;
    // The closing slash makes the match end at a folder boundary: with root "/data/q", "/data/q/f"
    // passes but "/data/qx/f" does not. The root folder itself does not match either.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (real->compare(0, prefix.size(), prefix) == 0) return real;
  }
  return std::nullopt;
}

std::vector<std::string> file_scheme_roots() {
  std::vector<std::string> roots;
  // Without a data folder the list stays empty, and every path is then refused.
  if (auto data = paths::user_data_dir()) roots.push_back(data->string());
  return roots;
}

std::string file_scheme_type(std::string_view path) {
  const std::string_view type = assets::mime_for_path(path);
  // Documents that could run script or pull in more are served as text.
  for (std::string_view active :
       {"text/html", "application/xhtml+xml", "image/svg+xml", "text/xml", "application/xml",
        "text/javascript", "application/javascript", "application/wasm"}) {
    // A prefix match, so a type followed by a charset parameter is caught too.
    if (type.starts_with(active)) return "text/plain; charset=utf-8";
  }
  return std::string(type);
}

std::optional<std::string> file_path_from_uri(std::string_view uri) {
  auto p = parse_uri(uri);
  if (!p || p->scheme != kFileScheme || p->host != "localhost") return std::nullopt;
  std::string_view raw = p->path;
  // One slash is dropped here and put back after decoding if needed, so "/home/a" and
  // "/%2Fhome%2Fa" both give "/home/a".
  if (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
  std::string enc(raw);
  // NULL when an escape is bad or decodes to NUL.
  g_autofree char* dec = g_uri_unescape_string(enc.c_str(), nullptr);
  if (!dec) return std::nullopt;
  std::string path(dec);
  if (path.empty()) return std::nullopt;
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// Reads a single range; anything malformed, in another unit or with several ranges falls back to
// the whole file. With size 1000, "bytes=0-99" gives 0 to 99, "bytes=900-" gives 900 to 999 and
// "bytes=-200" gives 800 to 999. Both ends are inclusive.
RangeResult parse_byte_range(std::string_view header, std::uint64_t size) {
  RangeResult whole;
  header = trim(header);
  if (!header.starts_with("bytes=")) return whole;
  std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  RangeResult r{RangeKind::partial, {}};
  std::uint64_t x = 0, y = 0;
  if (a.empty()) {  // suffix: the last y bytes
    if (!parse_u64(b, y)) return whole;
    if (y == 0 || size == 0) return {RangeKind::unsatisfiable, {}};
    // A suffix longer than the file means the whole file, and the test keeps the subtraction from
    // wrapping.
    r.range.first = y >= size ? 0 : size - y;
    r.range.last = size - 1;
    return r;
  }
  if (!parse_u64(a, x)) return whole;
  if (!b.empty()) {
    if (!parse_u64(b, y) || y < x) return whole;
  }
  // Also catches each start in an empty file, so size - 1 below cannot wrap.
  if (x >= size) return {RangeKind::unsatisfiable, {}};
  r.range.first = x;
  // An end that is absent or beyond the file is pulled back to the last byte.
  r.range.last = b.empty() || y >= size ? size - 1 : y;
  return r;
}

void handle_file_request(WebKitURISchemeRequest* request, gpointer) {
  if (!caller_may_read_files(request)) {
    finish_with_status(request, 403, "Forbidden");
    return;
  }
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Accept-Ranges", "bytes");
  soup_message_headers_append(h, "Cache-Control", "no-cache");
  soup_message_headers_append(h, "Content-Security-Policy", kFileCsp);
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const std::string page_origin =
      origin_of(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
  // The file scheme is another origin than the page, so the page's scripts can read the answer
  // only if its origin is named here.
  if (!page_origin.empty()) {
    soup_message_headers_append(h, "Access-Control-Allow-Origin", page_origin.c_str());
    soup_message_headers_append(h, "Access-Control-Expose-Headers",
                                "Content-Range, Accept-Ranges, Content-Length, Content-Security-Policy");
    soup_message_headers_append(h, "Vary", "Origin");
  }

  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto asked = file_path_from_uri(uri ? uri : "");
  if (!asked) {
    finish_with_bytes(request, 400, "Bad Request", "400 Bad Request", "text/plain", h);
    return;
  }
  // Only the app's own folders, after every link is followed.
  auto path = confined_file_path(*asked, file_scheme_roots());
  if (!path) {
    // The confinement check fails alike for missing and for outside files; this tells 404 from
    // 403.
    const bool exists = g_file_test(asked->c_str(), G_FILE_TEST_EXISTS);
    if (exists)
      finish_with_bytes(request, 403, "Forbidden", "403 Forbidden", "text/plain", h);
    else
      finish_with_bytes(request, 404, "Not Found", "404 Not Found", "text/plain", h);
    return;
  }
  g_autoptr(GFile) file = g_file_new_for_path(path->c_str());
  g_autoptr(GFileInfo) info =
      g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  // Folders, devices and pipes are answered like missing files.
  if (!info || g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR) {
    finish_with_bytes(request, 404, "Not Found", "404 Not Found", "text/plain", h);
    return;
  }
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info));
  g_autoptr(GFileInputStream) in = g_file_read(file, nullptr, nullptr);
  if (!in) {
    finish_with_bytes(request, 403, "Forbidden", "403 Forbidden", "text/plain", h);
    return;
  }

  const std::string type = file_scheme_type(*path);
  const char* range_header = nullptr;
  if (SoupMessageHeaders* req_h = webkit_uri_scheme_request_get_http_headers(request))
    range_header = soup_message_headers_get_one(req_h, "Range");
  // A missing header is passed as empty text, which yields the whole file.
  RangeResult rr = parse_byte_range(range_header ? range_header : "", size);

  if (rr.kind == RangeKind::unsatisfiable) {
    // Tells the client the real size, so it can ask again with a valid range.
    soup_message_headers_append(h, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
    finish_with_bytes(request, 416, "Range Not Satisfiable", "", "text/plain", h);
    return;
  }
  if (rr.kind == RangeKind::whole) {
    finish_with_stream(request, G_INPUT_STREAM(in), size, 200, "OK", type, h);
    return;
  }
  std::uint64_t first = rr.range.first, last = rr.range.last;
  // Only ranges that stop before the end are held in memory, so only they are capped. Asking for
  // the first 100 MiB of a 200 MiB file gives bytes 0 to 67108863, and the client fetches the rest
  // with further requests. The cap must come before Content-Range is written, which has to state
  // the range really sent.
  if (last + 1 < size && last - first + 1 > kMaxInMemoryRange) last = first + kMaxInMemoryRange - 1;
  const std::string content_range =
      "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
  soup_message_headers_append(h, "Content-Range", content_range.c_str());
  if (!g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(first), G_SEEK_SET, nullptr, nullptr)) {
    // No response has taken the headers yet, so they are released here.
    soup_message_headers_unref(h);
    finish_with_status(request, 500, "Internal Server Error");
    return;
  }
  const std::uint64_t length = last - first + 1;
  // A stream runs until the file ends, so it fits only a range that does too.
  if (last + 1 == size) {  // to the end: stream it
    finish_with_stream(request, G_INPUT_STREAM(in), length, 206, "Partial Content", type, h);
    return;
  }
  // The range stops short of the end, so exactly its bytes are read; the cap above bounds this
  // allocation.
  std::string body(length, '\0');
  gsize got = 0;
  const bool ok = g_input_stream_read_all(G_INPUT_STREAM(in), body.data(), length, &got, nullptr, nullptr);
  // A short read, as when the file shrank meanwhile, would contradict the announced range, so the
  // request fails instead.
  if (!ok || got != length) {
    soup_message_headers_unref(h);
    finish_with_status(request, 500, "Internal Server Error");
    return;
  }
  finish_with_bytes(request, 206, "Partial Content", std::move(body), type, h);
}

}  // namespace quenk::shell
