/*
 * Answers page requests from the embedded asset store. A request's URI is parsed, its host
 * compared with kAppHost and its path looked up; the file is then decompressed and handed to
 * WebKit as a memory stream. Failures become short plain-text replies that go through the same
 * finishing function as a served file.
 */
#include "shell/asset_scheme.hpp"

#include <exception>
#include <string>

#include "shell/asset_store.hpp"
#include "shell/origin.hpp"

namespace quenk::shell {
// The body moves into a heap string that the GBytes deletes when its last reference goes, so
// WebKit can read the stream after this function returns.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
                       const std::string& content_type, SoupMessageHeaders* headers) {
  const gsize size = body.size();
  auto* holder = new std::string(std::move(body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(resp, content_type.c_str());
  if (headers) {
    // With explicit headers WebKit takes the type from them, not from
    // set_content_type.
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, resp);
}

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  std::string body = std::to_string(status) + " " + reason;
  finish_with_bytes(request, status, reason, std::move(body), "text/plain");
}

void handle_asset_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parts = parse_uri(uri ? uri : "");
  if (!parts || parts->host != kAppHost) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  // normalize_path rejects an empty path; as "/" it leads to "/index.html".
  std::string path = parts->path.empty() ? "/" : parts->path;
  const assets::Asset* asset = assets::find(path);
  if (!asset) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  std::string body;
  try {
    // Decompression throws on a damaged stream. Caught here, the request still gets an answer and
    // nothing unwinds into WebKit's C code.
    body = asset->bytes();
  } catch (const std::exception&) {
    finish_with_status(request, 500, "Internal Server Error");
    return;
  }
  // The bare MIME type: WebKit compares it as given (a parameter would make
  // "text/css; charset=utf-8" fail the style sheet check).
  const std::string type(asset->mime());
  // Not freed here: finish_with_bytes passes the headers on to the response.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Cache-Control", "no-cache");
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  finish_with_bytes(request, 200, "OK", std::move(body), type, h);
}

}  // namespace quenk::shell
