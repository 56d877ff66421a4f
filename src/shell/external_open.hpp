#pragma once
// Opening URLs and files with the desktop's own programs.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quenk::shell {

// Hands a URI to the desktop's default handler, without a shell. Returns
// false (and sets `error`) when no handler could be started.
bool open_external_uri(const std::string& uri, std::string* error);

// What `shell.open` accepts: an http, https, mailto or tel URL, or an
// absolute path of an existing file or folder (turned into a file URI).
// Returns the URI to open, or why not: not-found for a path that does not
// exist, invalid-argument for anything else.
base::Result<std::string> uri_for_shell_open(std::string_view path_or_url);

}  // namespace quenk::shell
