/*
 * Sends usage and token requests through one client and folds each result into an HttpAnswer. get
 * and post only build the request; send applies the transport rules, so both obey the same ones.
 */
#include "ai_tools/usage_http.hpp"

#include <algorithm>
#include <cctype>

namespace quenk::ai_tools {

namespace {

http::ClientOptions client_options(const UsageEndpoints& e) {
  http::ClientOptions o;
  o.default_timeout = e.timeout;
  // Connecting may not outlast the whole request: a total of 2 s lowers a longer connect limit to
  // 2 s.
  o.connect_timeout = std::min(e.timeout, o.connect_timeout);
  o.user_agent = kUsageUserAgent;
  return o;
}

}  // namespace

UsageHttp::UsageHttp(const UsageEndpoints& endpoints)
    : endpoints_(endpoints), client_(client_options(endpoints)) {}

HttpAnswer UsageHttp::get(const std::string& url, http::Headers headers) const {
  return send(http::Request::get(url, std::move(headers)));
}

HttpAnswer UsageHttp::post(const std::string& url, std::string body, http::Headers headers) const {
  return send(http::Request::post(url, std::move(body), std::move(headers)));
}

HttpAnswer UsageHttp::send(http::Request request) const {
  request.https_only = true;
  request.follow_redirects = false;
  request.timeout = endpoints_.timeout;
  request.ca_file = endpoints_.ca_file;
  request.connect_to = endpoints_.connect_to;
  auto result = client_.send(request);
  HttpAnswer a;
  if (result.response) {
    a.kind = HttpAnswer::Kind::complete;
    a.status = result.response->status;
    a.body = std::move(result.response->body);
  } else {
    // A status seen before the failure separates the two kinds: 200 and then a broken body is
    // cut_body, 0 is no_response.
    a.kind = result.status_before_failure > 0 ? HttpAnswer::Kind::cut_body : HttpAnswer::Kind::no_response;
    a.status = result.status_before_failure;
    a.error = std::move(result.error);
    a.timed_out = result.timed_out;
  }
  return a;
}

base::ErrorCode service_status_code(long status, std::string_view body) {
  using base::ErrorCode;
  if (status == 429) return ErrorCode::rate_limited;
  if (status == 403) {
    std::string line(body.substr(0, body.find('\n')));
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // non-ASCII bytes could otherwise give.
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    if (line.find("rate") != std::string::npos) return ErrorCode::rate_limited;
    return ErrorCode::auth_expired;
  }
  if (status == 401) return ErrorCode::auth_expired;
  return ErrorCode::upstream;
}

}  // namespace quenk::ai_tools
