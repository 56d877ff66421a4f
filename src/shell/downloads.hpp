#pragma once
// Files the page saves (a link with a download name over a blob: address
// it made) go to the user's Downloads folder under a free name, and the
// page is told the name it got. Main thread only.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace quenk::shell {

// A file name from the one the page suggested: its last path part, without
// control characters, slashes or leading dots, at most 200 bytes (cut at a
// character boundary); "download" when nothing is left.
std::string safe_download_name(const std::string& suggested);

// `dir`/`name` when `taken` says it is free, else "name (2).ext",
// "name (3).ext" ... (the first free one; after 9999 tries, the last tried).
std::string free_download_path(const std::string& dir, const std::string& name,
                               const std::function<bool(const std::string&)>& taken);

// The Downloads folder: XDG's, else ~/Downloads.
std::string downloads_folder();

// Handles the downloads of `ctx`'s web views as said above.
void handle_downloads(WebKitWebContext* ctx);

}  // namespace quenk::shell
