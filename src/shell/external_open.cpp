/*
 * Turns what a page asks to open into a URI and launches the desktop's default program for it.
 * Checking and launching are separate calls, and the launch itself does no filtering.
 */
#include "shell/external_open.hpp"

#include <gio/gio.h>

#include "shell/origin.hpp"

namespace quenk::shell {

bool open_external_uri(const std::string& uri, std::string* error) {
  g_autoptr(GError) err = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  if (!ok) {
    if (error) *error = err ? err->message : "no program to open " + uri;
    return false;
  }
  return true;
}

base::Result<std::string> uri_for_shell_open(std::string_view path_or_url) {
  using base::ErrorCode;
  std::string text(path_or_url);
  if (text.empty()) return base::Error{ErrorCode::invalid_argument, "nothing to open"};
  if (text.front() == '/') {
    if (!g_file_test(text.c_str(), G_FILE_TEST_EXISTS))
      return base::Error{ErrorCode::not_found, "file does not exist: " + text};
    g_autoptr(GError) err = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(text.c_str(), nullptr, &err);
    if (!uri) return base::Error{ErrorCode::invalid_argument, err ? err->message : "bad path"};
    return std::string(uri);
  }
  // Relative paths end up here too and are refused, having no accepted scheme.
  if (is_external_scheme(text)) return text;
  // Quotes at most 200 bytes, so a huge argument cannot swell the message.
  return base::Error{ErrorCode::invalid_argument,
                     "refusing to open '" + text.substr(0, 200) +
                         "': only http, https, mailto and tel URLs or absolute paths"};
}

}  // namespace quenk::shell
