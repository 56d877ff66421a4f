#pragma once
// The desktop's application-indicator library (StatusNotifierItem over
// D-Bus, with its menu exported over com.canonical.dbusmenu), loaded at run
// time: the program starts and runs without it, only without a tray icon.
//
// Only the few functions the tray needs are looked up, under our own
// function types; the indicator is a GObject (g_object_unref ends it and
// takes it off the bus). Main thread only.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace quenk::shell {

// Opaque: the library's indicator object (a GObject).
struct IndicatorHandle;

struct IndicatorApi {
  std::string library;  // the name that was loaded

  IndicatorHandle* (*create)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(IndicatorHandle*, int status) = nullptr;
  void (*set_menu)(IndicatorHandle*, GtkMenu* menu) = nullptr;
  void (*set_label)(IndicatorHandle*, const char* label, const char* guide) = nullptr;
  void (*set_title)(IndicatorHandle*, const char* title) = nullptr;
  void (*set_icon_theme_path)(IndicatorHandle*, const char* path) = nullptr;
  void (*set_icon_full)(IndicatorHandle*, const char* icon_name, const char* description) = nullptr;
};

// The library's category and status values we use.
inline constexpr int kIndicatorCategoryApplicationStatus = 0;
inline constexpr int kIndicatorStatusActive = 1;

// "libayatana-appindicator3.so.1", then "libappindicator3.so.1".
const std::vector<std::string>& default_indicator_libraries();

// The first of `names` that loads and has every function. Without one:
// nullopt, and `error` says why (each name's loader text).
std::optional<IndicatorApi> load_indicator_api(const std::vector<std::string>& names, std::string* error);

}  // namespace quenk::shell
