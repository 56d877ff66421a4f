#pragma once
// quenkapp://localhost/<path>: the embedded page from the asset store, by
// exact path ("/" is "/index.html"), with its MIME type.
#include <webkit2/webkit2.h>

#include <string>

namespace quenk::shell {

void handle_asset_request(WebKitURISchemeRequest* request, gpointer user_data);

// Finishes a scheme request with a complete in-memory body.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
                       const std::string& content_type, SoupMessageHeaders* headers = nullptr);
// Finishes a scheme request with an error page of the given status.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason);

}  // namespace quenk::shell
