/*
 * Creates the two WebKit contexts the windows use, each on its first request and then kept for the
 * life of the process. Both go through one helper that makes their data and cache folders private
 * before WebKit opens them. Only the app context gets the custom schemes and the download
 * handling. The cookie functions work on the app context too, creating it if it does not exist
 * yet.
 */
#include "shell/web_contexts.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "base/version.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/downloads.hpp"
#include "shell/file_scheme.hpp"
#include "shell/origin.hpp"

namespace quenk::shell {
namespace {

// With a sub folder the path is <base>/<identifier>/<sub>, so the pane's folders lie inside those
// of the app context.
std::string folder(const char* base, const char* sub = nullptr) {
  std::string id(kIdentifier);
  g_autofree gchar* p =
      sub ? g_build_filename(base, id.c_str(), sub, nullptr) : g_build_filename(base, id.c_str(), nullptr);
  return std::string(p);
}

// Drops the group and other bits of everything under `root` (links are
// not followed). Files WebKit created before the folder was made private.
void keep_private(const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The walk uses the error code instead of exceptions and ends at the first error it reports, for
  // example when an entry vanishes meanwhile.
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // lstat looks at the link itself. Links are skipped because chmod would follow them and change
    // a file outside the folder.
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    // 0644 becomes 0600 and 0755 becomes 0700; entries without group or other bits are not
    // touched.
    if ((st.st_mode & 077) != 0) ::chmod(it->path().c_str(), st.st_mode & 07700);
  }
}

// The site data holds the page's storage and cookies: the folder is the
// owner's alone (0700), whatever the umask gave it, so whatever WebKit
// writes in it later, with whatever mode, stays private.
void make_private_folder(const std::string& dir) {
  // The mode given here applies only to folders it creates, so the chmod that follows is what
  // closes one that already exists.
  g_mkdir_with_parents(dir.c_str(), 0700);
  ::chmod(dir.c_str(), 0700);
  // A large cache takes time to walk, so this runs apart from the caller. The folder itself is
  // already closed by then, and the thread has its own copy of the path.
  std::thread([dir] { keep_private(dir); }).detach();
}

WebKitWebContext* make_context(const std::string& data_dir, const std::string& cache_dir) {
  make_private_folder(data_dir);
  make_private_folder(cache_dir);
  g_autoptr(WebKitWebsiteDataManager) dm = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(dm);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  return ctx;
}

}  // namespace

// The schemes and the download handler are set up inside the one-time initializer, so no caller
// can get the context and load a page before they are registered.
WebKitWebContext* app_web_context() {
  static WebKitWebContext* ctx = [] {
    WebKitWebContext* c = make_context(folder(g_get_user_data_dir()), folder(g_get_user_cache_dir()));
    const std::string app(kAppScheme), file(kFileScheme);
    webkit_web_context_register_uri_scheme(c, app.c_str(), handle_asset_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(c, file.c_str(), handle_file_request, nullptr, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(c);
    for (const std::string* s : {&app, &file}) {
      webkit_security_manager_register_uri_scheme_as_secure(sm, s->c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s->c_str());
    }
    // Files the page saves go to the Downloads folder.
    handle_downloads(c);
    return c;
  }();
  return ctx;
}

// Port 0 or an empty secret does nothing. The age of -1 makes it a session cookie.
void set_sidecar_cookie(uint16_t port, const std::string& secret) {
  if (port == 0 || secret.empty()) return;
  WebKitCookieManager* cm = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(app_web_context()));
  const std::string name = "quenk_sidecar_" + std::to_string(port);
  SoupCookie* cookie = soup_cookie_new(name.c_str(), secret.c_str(), "127.0.0.1", "/", -1);
  soup_cookie_set_http_only(cookie, TRUE);
  soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
  bool done = false;
  // Adding is asynchronous, and its callback runs from the main loop. The loop below therefore
  // turns it for up to five seconds, during which other pending events are handled too. Callback
  // and loop share this thread, so a plain bool is enough.
  webkit_cookie_manager_add_cookie(
      cm, cookie, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer flag) {
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        *static_cast<bool*>(flag) = true;
      },
      &done);
  soup_cookie_free(cookie);
  // The store answers within a few main-loop turns; never wait forever.
  const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
}

// Does not wait: the deletion completes as the main loop runs. Name, host and path must match
// those in set_sidecar_cookie, or the cookie stays.
void remove_sidecar_cookie(uint16_t port) {
  if (port == 0) return;
  WebKitCookieManager* cm = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(app_web_context()));
  const std::string name = "quenk_sidecar_" + std::to_string(port);
  SoupCookie* cookie = soup_cookie_new(name.c_str(), "", "127.0.0.1", "/", -1);
  webkit_cookie_manager_delete_cookie(
      cm, cookie, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
      },
      nullptr);
  soup_cookie_free(cookie);
}

// Its own data manager gives panes a separate cookie store, so the cookie from set_sidecar_cookie
// is not in it.
WebKitWebContext* pane_web_context() {
  static WebKitWebContext* ctx =
      make_context(folder(g_get_user_data_dir(), "web-pane"), folder(g_get_user_cache_dir(), "web-pane"));
  return ctx;
}

}  // namespace quenk::shell
