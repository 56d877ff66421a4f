#include "shell/web_contexts.hpp"

#include <string>

#include "base/version.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/file_scheme.hpp"
#include "shell/origin.hpp"

namespace quenk::shell {
namespace {

std::string folder(const char* base, const char* sub = nullptr) {
    std::string id(kIdentifier);
    g_autofree gchar* p =
        sub ? g_build_filename(base, id.c_str(), sub, nullptr) : g_build_filename(base, id.c_str(), nullptr);
    return std::string(p);
}

WebKitWebContext* make_context(const std::string& data_dir, const std::string& cache_dir) {
    g_autoptr(WebKitWebsiteDataManager) dm = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(dm);
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    return ctx;
}

}  // namespace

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
        return c;
    }();
    return ctx;
}

WebKitWebContext* pane_web_context() {
    static WebKitWebContext* ctx =
        make_context(folder(g_get_user_data_dir(), "web-pane"), folder(g_get_user_cache_dir(), "web-pane"));
    return ctx;
}

}  // namespace quenk::shell
