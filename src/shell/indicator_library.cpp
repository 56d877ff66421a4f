/*
 * Tries library names in order and fills a table of function pointers from the first that loads
 * and has all the symbols. Failures gather into one text, which the caller gets only when no name
 * works.
 */
#include "shell/indicator_library.hpp"

#include <dlfcn.h>

namespace quenk::shell {
namespace {

// Looks up one symbol; `missing` must be non-null and keeps only the first name not found.
template <class Fn>
bool bind(void* lib, const char* symbol, Fn*& out, std::string* missing) {
  out = reinterpret_cast<Fn*>(dlsym(lib, symbol));
  if (!out && missing->empty()) *missing = symbol;
  return out != nullptr;
}

}  // namespace

const std::vector<std::string>& default_indicator_libraries() {
  static const std::vector<std::string> names = {"libayatana-appindicator3.so.1", "libappindicator3.so.1"};
  return names;
}

std::optional<IndicatorApi> load_indicator_api(const std::vector<std::string>& names, std::string* error) {
  std::string why;
  for (const auto& name : names) {
    // Never closed: the indicator and its menu live until exit.
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* text = dlerror();
      // The loader's text is used when there is one, as it tells a missing file from a broken
      // dependency.
      why += (why.empty() ? "" : "; ") + (text ? std::string(text) : name + ": cannot be loaded");
      continue;
    }
    IndicatorApi api;
    api.library = name;
    std::string missing;
    bool ok = bind(lib, "app_indicator_new", api.create, &missing);
    // The lookup stands left of &&, so it runs even after an earlier miss.
    ok = bind(lib, "app_indicator_set_status", api.set_status, &missing) && ok;
    ok = bind(lib, "app_indicator_set_menu", api.set_menu, &missing) && ok;
    ok = bind(lib, "app_indicator_set_label", api.set_label, &missing) && ok;
    ok = bind(lib, "app_indicator_set_title", api.set_title, &missing) && ok;
    ok = bind(lib, "app_indicator_set_icon_theme_path", api.set_icon_theme_path, &missing) && ok;
    ok = bind(lib, "app_indicator_set_icon_full", api.set_icon_full, &missing) && ok;
    if (ok) return api;
    why += (why.empty() ? "" : "; ") + name + ": no " + missing;
  }
  // `error` may be null, and is left untouched on success.
  if (error) *error = names.empty() ? "no indicator library to load" : why;
  return std::nullopt;
}

}  // namespace quenk::shell
