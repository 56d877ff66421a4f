#pragma once
// One HTTP client for the whole program (libcurl): GET and POST with headers
// and JSON bodies, a total timeout per request, TLS against the system's
// root certificates, the status code, the body as text or as a stream of
// chunks. Every call blocks the calling thread; asynchronous commands call it
// from the task pool. Only http and https are spoken (redirects included);
// a request marked https_only speaks https alone.
//
// The client never logs anything of a request or response: headers and
// bodies carry tokens.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quenk::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // "GET", "POST", or any other verb
  std::string url;
  Headers headers;  // sent as given
  std::optional<std::string> body;
  // Total time for the whole exchange; zero means the client's default.
  std::chrono::milliseconds timeout{0};
  bool follow_redirects = true;  // at most 5, http/https only
  // Refuse any scheme but https (requests that carry a login token).
  bool https_only = false;
  // Trust this CA bundle instead of the system's (set only by tests).
  std::string ca_file;
  // libcurl "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries: reach a
  // host name at another address while keeping its name for TLS (tests).
  std::vector<std::string> connect_to;

  static Request get(std::string url, Headers headers = {});
  static Request post(std::string url, std::string body, Headers headers = {});
  // POST with the JSON text of `body` and "Content-Type: application/json".
  static Request post_json(std::string url, const nlohmann::json& body, Headers headers = {});
};

struct Response {
  long status = 0;
  // Header names lower-cased; of the final response only (after redirects).
  std::multimap<std::string, std::string> headers;
  std::string body;  // empty in the streaming form

  // The first value of a header (name in any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  // Parses `body` as JSON; nullopt when it is not JSON.
  std::optional<nlohmann::json> json() const;
};

// A transport failure (no connection, TLS, timeout, aborted): the text is
// libcurl's error buffer, or its error name when that is empty. An HTTP
// error status is not a failure: it comes back as a Response.
struct Result {
  std::optional<Response> response;
  std::string error;
  bool timed_out = false;
  // On a failure: the status code when a status line had arrived before the
  // transfer broke (the body was cut), 0 when no answer came at all.
  long status_before_failure = 0;
  bool ok() const { return response.has_value(); }
};

// "429 Too Many Requests": the code and its canonical reason phrase from a
// fixed table (HTTP/2 answers carry no phrase); the code alone when the
// table has none.
std::string status_text(long code);

// Streaming: `on_head` (optional) sees the final status and headers before
// the first chunk (or at the end for an empty body); `on_chunk` gets each
// piece of the body as it arrives. Returning false from either aborts the
// transfer (the result then carries the error "aborted").
struct StreamHandlers {
  std::function<bool(long status, const std::multimap<std::string, std::string>& headers)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};

struct ClientOptions {
  std::chrono::milliseconds default_timeout{30000};
  std::chrono::milliseconds connect_timeout{10000};
  std::string user_agent;  // empty: "Quenkdesk/<version>"
};

class Client {
 public:
  Client();
  explicit Client(ClientOptions options);

  // Blocking exchange; the body is collected as text.
  Result send(const Request& request) const;
  // Blocking exchange; the body goes to the handlers instead.
  Result stream(const Request& request, const StreamHandlers& handlers) const;

  Result get(const std::string& url, Headers headers = {}) const {
    return send(Request::get(url, std::move(headers)));
  }
  Result post_json(const std::string& url, const nlohmann::json& body, Headers headers = {}) const {
    return send(Request::post_json(url, body, std::move(headers)));
  }

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
};

// The process-wide client with default options (thread-safe: each call uses
// its own connection handle).
const Client& default_client();

}  // namespace quenk::http
