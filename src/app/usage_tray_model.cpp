/*
 * Turns the page's `providers` argument into checked records, and those records into the tray's
 * title and menu. read_tray_providers does the reading; tray_title and tray_menu_model then work
 * on its result, both skipping disabled providers and sharing percent_text. The only state is the
 * table of short names, parsed on first use.
 */
#include "app/usage_tray_model.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "config/config_data.hpp"

namespace quenk {
namespace {

using nlohmann::json;
using shell::TrayMenuItem;

// The first `count` Unicode scalar values of valid UTF-8 text (JSON text
// reaches us validated).
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "éab" and count 1,
    // the first byte of "é" counts, its second is skipped, and "a" at index 2 ends the cut, giving
    // "é" whole.
    if ((byte & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

// The short names of the usage providers (config/usage-providers.json), by id.
const std::map<std::string, std::string>& short_names() {
  // Built once, on the first call; if parsing throws, the next call tries again. A provider
  // without a text `short` stays out, and title_part falls back to its label.
  static const std::map<std::string, std::string> names = [] {
    std::map<std::string, std::string> out;
    const json doc = json::parse(config_data::kUsageProvidersJson);
    for (const auto& p : doc.at("providers")) {
      if (p.contains("short") && p["short"].is_string())
        out[p.at("id").get<std::string>()] = p["short"].get<std::string>();
    }
    return out;
  }();
  return names;
}

// An error takes the place of the percentage: label "Demo" with error "timeout" gives "D: time",
// and without an error "Demo 42%".
std::string title_part(const TrayProvider& p) {
  if (p.error) {
    const std::string initial = p.label.empty() ? "?" : first_chars(p.label, 1);
    return initial + ": " + first_chars(*p.error, 4);
  }
  const auto it = short_names().find(p.id);
  const std::string& name = it != short_names().end() ? it->second : p.label;
  return name + " " + percent_text(p.top_pct);
}

// Compares the unrounded value, so 89.6 gets "◉" although percent_text prints it as "90%".
std::string glyph(std::optional<double> pct) {
  if (!pct) return "·";
  if (*pct >= 90) return "●";
  if (*pct >= 70) return "◉";
  return "○";
}

TrayMenuItem row(std::string id, std::string text) {
  return {TrayMenuItem::Kind::item, std::move(id), std::move(text), false, ""};
}

const json& list_field(const commands::RecordReader& r, std::string_view field, std::string_view record) {
  const json& v = r.field(field);
  // Needed because a range-for over a JSON object would quietly walk its values instead of
  // failing.
  if (!v.is_array()) {
    r.fail("field `" + std::string(field) + "` of struct " + std::string(record) +
           ": invalid type: " + commands::describe_json(v) + ", expected a sequence");
  }
  return v;
}

TrayBucket read_bucket(const commands::Args& args, const json& value) {
  commands::RecordReader r(args, "providers", "TrayBucket", value, {"name", "pct", "reset_rel"});
  TrayBucket b;
  b.name = r.text("name");
  b.pct = r.optional_number("pct");
  b.reset_rel = r.optional_text("reset_rel");
  return b;
}

TrayProvider read_provider(const commands::Args& args, const json& value) {
  commands::RecordReader r(args, "providers", "TrayProvider", value,
                           {"id", "label", "enabled", "top_pct", "buckets", "error"});
  TrayProvider p;
  p.id = r.text("id");
  p.label = r.text("label");
  p.enabled = r.boolean("enabled");
  p.top_pct = r.optional_number("top_pct");
  // Buckets are read even for a disabled or failed provider; tray_menu_model is what leaves them
  // out.
  for (const auto& bucket : list_field(r, "buckets", "TrayProvider"))
    p.buckets.push_back(read_bucket(args, bucket));
  p.error = r.optional_text("error");
  return p;
}

}  // namespace

std::string percent_text(std::optional<double> p) {
  if (!p) return "—";
  double v = *p;
  // Tested before rounding, which would turn 0.4 into "0%" and 0.7 into "1%". Exactly 0 still
  // prints "0%".
  if (v > 0 && v < 1) return "<1%";
  // Converting NaN to an integer is undefined, so it counts as 0.
  if (std::isnan(v)) v = 0;
  const double r = std::round(v);  // halves away from zero
  // 2^63 is exactly representable; every double at or beyond it is out of range.
  constexpr double limit = 9223372036854775808.0;
  std::int64_t n = 0;
  // Casting a double outside the int64 range is undefined too, so such values, infinities
  // included, are clamped to the nearest end.
  if (r >= limit) {
    n = std::numeric_limits<std::int64_t>::max();
  } else if (r <= -limit) {
    n = std::numeric_limits<std::int64_t>::min();
  } else {
    n = static_cast<std::int64_t>(r);
  }
  return std::to_string(n) + "%";
}

std::string tray_title(const std::vector<TrayProvider>& providers) {
  std::string title;
  for (const auto& p : providers) {
    if (!p.enabled) continue;
    // Every part contains at least a space, so an empty title means that no enabled provider came
    // before.
    if (!title.empty()) title += " · ";
    title += title_part(p);
  }
  return title.empty() ? "AI Usage" : title;
}

shell::TrayMenu tray_menu_model(const std::vector<TrayProvider>& providers) {
  shell::TrayMenu menu;
  for (const auto& p : providers) {
    if (!p.enabled) continue;
    menu.push_back(row("hdr_" + p.id, p.label));
    if (p.error) {
      menu.push_back(row("err_" + p.id, "  ⚠ " + *p.error));
    } else {
      for (std::size_t n = 0; n < p.buckets.size(); ++n) {
        const TrayBucket& b = p.buckets[n];
        // A bucket "5h" at 72.4 with reset "2h" reads "  ◉ 5h — 72%  ·  resets 2h".
        std::string text = "  " + glyph(b.pct) + " " + b.name + " — " + percent_text(b.pct);
        if (b.reset_rel && !b.reset_rel->empty()) text += "  ·  resets " + *b.reset_rel;
        // The index keeps row ids distinct when two buckets of a provider share a name.
        menu.push_back(row("b_" + p.id + "_" + std::to_string(n), std::move(text)));
      }
    }
    // Closes each provider's section, so with no enabled provider the menu starts directly at the
    // fixed items.
    menu.push_back({TrayMenuItem::Kind::separator, "", "", true, ""});
  }
  // These ids are what handle_tray_menu_event matches; quitting has an item kind of its own and no
  // branch there.
  menu.push_back({TrayMenuItem::Kind::item, kTrayRefreshId, "Refresh now", true, "CmdOrCtrl+R"});
  menu.push_back({TrayMenuItem::Kind::item, kTrayShowId, "Show Quenkdesk", true, ""});
  menu.push_back({TrayMenuItem::Kind::item, kTraySettingsId, "Usage settings…", true, ""});
  menu.push_back({TrayMenuItem::Kind::separator, "", "", true, ""});
  menu.push_back({TrayMenuItem::Kind::quit, "quit", "Quit Quenkdesk", true, ""});
  return menu;
}

// Keeps the page's order, which becomes the order in title and menu. An empty list is valid and
// leaves the "AI Usage" title with the fixed items.
std::vector<TrayProvider> read_tray_providers(const commands::Args& args) {
  const json& list = args.value("providers");
  if (!list.is_array()) {
    args.fail("providers", "invalid type: " + commands::describe_json(list) + ", expected a sequence");
  }
  std::vector<TrayProvider> providers;
  for (const auto& item : list) providers.push_back(read_provider(args, item));
  return providers;
}

}  // namespace quenk
