#pragma once
// The usage and token requests over the program's one HTTP client: HTTPS
// only, no redirect followed (a bearer token never travels to a redirect
// target; a 3xx comes back as an answer), one time limit for the whole
// exchange, and no header or body written to any log.
#include <string>
#include <string_view>

#include "ai_tools/usage_endpoints.hpp"
#include "base/http_client.hpp"
#include "base/result.hpp"

namespace quenk::ai_tools {

// How one exchange ended.
struct HttpAnswer {
  enum class Kind {
    no_response,  // nothing came back (connection, TLS, time limit before the status)
    cut_body,     // a status came, then the body broke off
    complete,
  };
  Kind kind = Kind::no_response;
  long status = 0;         // cut_body and complete
  std::string body;        // complete
  std::string error;       // the client's display text for the other two
  bool timed_out = false;  // the other two: the time limit ended it

  bool success() const { return status >= 200 && status <= 299; }
  // "401 Unauthorized"
  std::string status_text() const { return http::status_text(status); }
  // The code of an exchange that did not complete: timeout or network.
  base::ErrorCode failure_code() const {
    return timed_out ? base::ErrorCode::timeout : base::ErrorCode::network;
  }
};

// The code of a usage or token service's error status: 401 and 403 refuse
// the sign-in (auth-expired), except a 403 whose first body line speaks of a
// rate limit; 429 is rate-limited; any other is upstream.
base::ErrorCode service_status_code(long status, std::string_view body);

class UsageHttp {
 public:
  explicit UsageHttp(const UsageEndpoints& endpoints);

  HttpAnswer get(const std::string& url, http::Headers headers) const;
  HttpAnswer post(const std::string& url, std::string body, http::Headers headers) const;

 private:
  HttpAnswer send(http::Request request) const;
  UsageEndpoints endpoints_;
  http::Client client_;
};

}  // namespace quenk::ai_tools
