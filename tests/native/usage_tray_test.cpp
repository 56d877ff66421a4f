// The AI-usage tray: its title and menu as pure functions of what the page
// sends, `tray_update` through the real dispatcher and argument reader onto
// a recording tray, and the menu's handler.
#include "app/usage_tray.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/commands/command_list.hpp"
#include "base/app_context.hpp"
#include "base/commands/dispatcher.hpp"
#include "shell/indicator_library.hpp"
#include "shell/main_window.hpp"

using quenk::TrayBucket;
using quenk::TrayProvider;
using quenk::shell::TrayMenu;
using quenk::shell::TrayMenuItem;
using Kind = quenk::shell::TrayMenuItem::Kind;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(UsageTray, PercentText) {
  struct Case {
    std::optional<double> p;
    const char* text;
  };
  const Case cases[] = {
      {std::nullopt, "—"},
      {0, "0%"},
      {0.4, "<1%"},
      {0.5, "<1%"},
      {0.999, "<1%"},
      {1, "1%"},
      {1.5, "2%"},
      {42.5, "43%"},
      {89.5, "90%"},
      {99.5, "100%"},
      {-3.2, "-3%"},
      {-0.5, "-1%"},
      {-0.4, "0%"},
      {150, "150%"},
      {kNan, "0%"},
      {1e300, "9223372036854775807%"},
      {kInf, "9223372036854775807%"},
      {-1e300, "-9223372036854775808%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quenk::percent_text(c.p), c.text) << (c.p ? std::to_string(*c.p) : "null");
  }
}

TrayProvider provider(std::string id, std::string label, bool enabled, std::optional<double> top,
                      std::optional<std::string> error = std::nullopt, std::vector<TrayBucket> buckets = {}) {
  return {std::move(id), std::move(label), enabled, top, std::move(buckets), std::move(error)};
}

TEST(UsageTray, Title) {
  struct Case {
    const char* name;
    std::vector<TrayProvider> providers;
    const char* title;
  };
  const Case cases[] = {
      {"two enabled, one disabled",
       {provider("claude", "Claude Code", true, 42.5), provider("codex", "Codex", true, std::nullopt),
        provider("gemini", "Gemini", false, 10)},
       "CL 43% · CX —"},
      {"error instead of the percentage",
       {provider("claude", "Claude Code", true, 42.5, "timeout after 15s")},
       "C: time"},
      {"empty error text still counts", {provider("claude", "Claude Code", true, 5, "")}, "C: "},
      {"short error", {provider("codex", "Codex", true, 5, "no")}, "C: no"},
      {"empty label with error", {provider("x", "", true, 5, "boom!")}, "?: boom"},
      {"other ids use the label", {provider("gemini", "Gemini", true, 0.2)}, "Gemini <1%"},
      {"ids match exactly",
       {provider("Claude", "Big", true, 7), provider("codex2", "C2", true, 8)},
       "Big 7% · C2 8%"},
      {"multi-byte characters are whole",
       {provider("q", "Ωmega", true, 1, "éèêëx"),
        provider("z", "🙂 Smile", true, 2, "🙂🙃😀😁😂")},
       "Ω: éèêë · 🙂: 🙂🙃😀😁"},
      {"no providers", {}, "AI Usage"},
      {"none enabled",
       {provider("claude", "Claude", false, 1), provider("codex", "Codex", false, 2)},
       "AI Usage"},
  };
  for (const auto& c : cases) EXPECT_EQ(quenk::tray_title(c.providers), c.title) << c.name;
}

TrayMenuItem row(std::string id, std::string text) {
  return {Kind::item, std::move(id), std::move(text), false, ""};
}
TrayMenuItem separator() { return {Kind::separator, "", "", true, ""}; }

TrayMenu with_fixed_items(TrayMenu menu) {
  menu.push_back({Kind::item, "cu_refresh", "Refresh now", true, "CmdOrCtrl+R"});
  menu.push_back({Kind::item, "cu_show", "Show Quenkdesk", true, ""});
  menu.push_back({Kind::item, "cu_settings", "Usage settings…", true, ""});
  menu.push_back(separator());
  menu.push_back({Kind::quit, "quit", "Quit Quenkdesk", true, ""});
  return menu;
}

TEST(UsageTray, MenuModel) {
  const std::vector<TrayProvider> providers = {
      provider("claude", "Claude Code", true, 89.5, std::nullopt,
               {{"5h", 89.5, std::string("in 2h")},
                {"week", 90, std::string("")},
                {"opus", 70, std::nullopt},
                {"sonnet", 69.99, std::string("Mon 09:00")},
                {"extra", std::nullopt, std::nullopt}}),
      provider("codex", "Codex", true, 10, "timeout after 15s", {{"5h", 10, std::string("in 1h")}}),
      provider("gemini", "Gemini", false, 50, std::nullopt, {{"day", 50, std::nullopt}}),
      provider("grok", "Grok", true, std::nullopt),
  };
  const TrayMenu want = with_fixed_items({
      row("hdr_claude", "Claude Code"),
      row("b_claude_0", "  ◉ 5h — 90%  ·  resets in 2h"),
      row("b_claude_1", "  ● week — 90%"),
      row("b_claude_2", "  ◉ opus — 70%"),
      row("b_claude_3", "  ○ sonnet — 70%  ·  resets Mon 09:00"),
      row("b_claude_4", "  · extra — —"),
      separator(),
      row("hdr_codex", "Codex"),
      row("err_codex", "  ⚠ timeout after 15s"),
      separator(),
      row("hdr_grok", "Grok"),
      separator(),
  });
  EXPECT_EQ(quenk::tray_menu_model(providers), want);
  EXPECT_EQ(quenk::tray_menu_model({}), with_fixed_items({}));
  EXPECT_EQ(quenk::tray_menu_model({provider("a", "A", false, 1)}), with_fixed_items({}));
}

// A tray that records what it is given; a step can be made to fail.
class RecordingTray : public quenk::shell::TrayIcon {
 public:
  std::optional<std::string> set_title(const std::string& title) override {
    if (fail_title) return fail_title;
    titles.push_back(title);
    return std::nullopt;
  }
  std::optional<std::string> set_menu(const TrayMenu& menu) override {
    if (fail_menu) return fail_menu;
    menus.push_back(menu);
    return std::nullopt;
  }
  std::vector<std::string> titles;
  std::vector<TrayMenu> menus;
  std::optional<std::string> fail_title, fail_menu;
};

struct Answer {
  bool ok = false;
  std::string payload;
};

Answer invoke(quenk::AppContext& ctx, const std::string& args) {
  quenk::commands::Dispatcher d(ctx, quenk::commands::Executor{[](auto fn) { fn(); }, [](auto fn) { fn(); }},
                                quenk::commands::all_commands());
  Answer answer;
  bool settled = false;
  d.invoke("tray_update", args, "quenkdesk", [&](bool ok, std::string payload) {
    settled = true;
    answer = {ok, std::move(payload)};
  });
  EXPECT_TRUE(settled);
  return answer;
}

struct TrayFixture {
  quenk::AppContext ctx;
  RecordingTray* tray = nullptr;
  TrayFixture() {
    ctx.tray = std::make_shared<quenk::TrayState>();
    auto icon = std::make_unique<RecordingTray>();
    tray = icon.get();
    ctx.tray->icon = std::move(icon);
  }
};

TEST(UsageTray, UpdateSetsTitleThenMenu) {
  TrayFixture f;
  const Answer a = invoke(f.ctx, R"({"providers":[
      {"id":"claude","label":"Claude Code","enabled":true,"top_pct":42.5,
       "buckets":[{"name":"5h","pct":42.5,"reset_rel":"in 2h"}],"error":null,"extra":[1,2]},
      ["codex","Codex",true,null,[],null],
      {"id":"gemini","label":"Gemini","enabled":false,"buckets":[]}]})");
  ASSERT_TRUE(a.ok) << a.payload;
  EXPECT_EQ(a.payload, "null");
  EXPECT_EQ(f.tray->titles, std::vector<std::string>{"CL 43% · CX —"});
  ASSERT_EQ(f.tray->menus.size(), 1u);
  EXPECT_EQ(f.tray->menus[0], with_fixed_items({row("hdr_claude", "Claude Code"),
                                                row("b_claude_0", "  ○ 5h — 43%  ·  resets in 2h"),
                                                separator(), row("hdr_codex", "Codex"), separator()}));
}

TEST(UsageTray, MalformedRecordsAreRefusedBeforeTheTrayIsTouched) {
  struct Case {
    const char* name;
    const char* args;
    const char* text;  // the whole rejection text
  };
  const Case cases[] = {
      {"five-element provider", R"({"providers":[["codex","Codex",true,null,[]]]})",
       "invalid args `providers` for command `tray_update`: invalid length 5, expected struct TrayProvider "
       "with 6 "
       "elements"},
      {"seven-element provider", R"({"providers":[["codex","Codex",true,null,[],null,1]]})",
       "invalid args `providers` for command `tray_update`: invalid length 7, expected struct TrayProvider "
       "with 6 "
       "elements"},
      {"two-element bucket", R"({"providers":[["codex","Codex",true,null,[["5h",1]],null]]})",
       "invalid args `providers` for command `tray_update`: invalid length 2, expected struct TrayBucket "
       "with 3 "
       "elements"},
      {"missing buckets", R"({"providers":[{"id":"codex","label":"Codex","enabled":true}]})",
       "invalid args `providers` for command `tray_update`: missing field `buckets` of struct TrayProvider"},
      {"text percentage",
       R"({"providers":[{"id":"c","label":"C","enabled":true,"top_pct":"x","buckets":[]}]})",
       "invalid args `providers` for command `tray_update`: field `top_pct` of struct TrayProvider: invalid "
       "type: "
       "string \"x\", expected a number"},
      {"provider as text", R"({"providers":["claude"]})",
       "invalid args `providers` for command `tray_update`: invalid type: string \"claude\", expected struct "
       "TrayProvider"},
      {"bucket as number", R"({"providers":[{"id":"c","label":"C","enabled":true,"buckets":[3]}]})",
       "invalid args `providers` for command `tray_update`: invalid type: integer `3`, expected struct "
       "TrayBucket"},
      {"buckets not a list", R"({"providers":[{"id":"c","label":"C","enabled":true,"buckets":{}}]})",
       "invalid args `providers` for command `tray_update`: field `buckets` of struct TrayProvider: invalid "
       "type: a "
       "map, expected a sequence"},
      {"bucket name missing",
       R"({"providers":[{"id":"c","label":"C","enabled":true,"buckets":[{"pct":1}]}]})",
       "invalid args `providers` for command `tray_update`: missing field `name` of struct TrayBucket"},
      {"enabled as text", R"({"providers":[{"id":"c","label":"C","enabled":"yes","buckets":[]}]})",
       "invalid args `providers` for command `tray_update`: field `enabled` of struct TrayProvider: invalid "
       "type: "
       "string \"yes\", expected a boolean"},
      {"providers not a list", R"({"providers":{}})",
       "invalid args `providers` for command `tray_update`: invalid type: a map, expected a sequence"},
      {"providers missing", R"({})",
       "invalid args `providers` for command `tray_update`: missing required key providers"},
  };
  for (const auto& c : cases) {
    TrayFixture f;
    const Answer a = invoke(f.ctx, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.payload, c.text) << c.name;
    EXPECT_TRUE(f.tray->titles.empty() && f.tray->menus.empty()) << c.name;
  }
}

TEST(UsageTray, ArrayFormsAndIntegerPercentagesAreAccepted) {
  TrayFixture f;
  const Answer a = invoke(
      f.ctx, R"({"providers":[["claude","Claude",true,42,[["5h",7,null],["week",null,"in 3d"]],null]]})");
  ASSERT_TRUE(a.ok) << a.payload;
  EXPECT_EQ(f.tray->titles.back(), "CL 42%");
  EXPECT_EQ(f.tray->menus.back()[1], row("b_claude_0", "  ○ 5h — 7%"));
  EXPECT_EQ(f.tray->menus.back()[2], row("b_claude_1", "  · week — —  ·  resets in 3d"));
}

TEST(UsageTray, WithoutATrayTheCommandSaysSo) {
  const char* args = R"({"providers":[]})";
  quenk::AppContext no_slot;  // the harness and other hosts without a tray slot
  EXPECT_EQ(invoke(no_slot, args).payload, "tray not initialized");
  quenk::AppContext empty_slot;  // set-up could not create the icon
  empty_slot.tray = std::make_shared<quenk::TrayState>();
  const Answer a = invoke(empty_slot, args);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.payload, "tray not initialized");
}

TEST(UsageTray, ShellFailuresEndTheUpdateWithTheirText) {
  const char* args =
      R"({"providers":[{"id":"codex","label":"Codex","enabled":true,"top_pct":5,"buckets":[]}]})";
  {
    TrayFixture f;
    f.tray->fail_title = "title refused";
    const Answer a = invoke(f.ctx, args);
    EXPECT_EQ(std::make_pair(a.ok, a.payload), std::make_pair(false, std::string("title refused")));
    EXPECT_TRUE(f.tray->menus.empty());  // nothing else changes
  }
  {
    TrayFixture f;
    f.tray->fail_menu = "menu refused";
    const Answer a = invoke(f.ctx, args);
    EXPECT_EQ(std::make_pair(a.ok, a.payload), std::make_pair(false, std::string("menu refused")));
    EXPECT_EQ(f.tray->titles, std::vector<std::string>{"CX 5%"});  // the title stays updated
  }
}

// A main window that records the calls made on it.
class RecordingWindow : public quenk::shell::Window {
 public:
  std::vector<std::string> calls;
  const std::string& label() const override { return label_; }
  quenk::shell::WindowKind kind() const override { return quenk::shell::WindowKind::app; }
  GtkWindow* gtk_window() const override { return nullptr; }
  WebKitWebView* web_view() const override { return nullptr; }
  void maximize() override { calls.push_back("maximize"); }
  void unmaximize() override { calls.push_back("unmaximize"); }
  bool is_maximized() const override { return false; }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  void minimize() override { calls.push_back("minimize"); }
  void unminimize() override { calls.push_back("unminimize"); }
  bool is_minimized() const override { return true; }
  void show() override { calls.push_back("show"); }
  void set_focus() override { calls.push_back("set_focus"); }
  bool is_focused() const override { return false; }
  void set_always_on_top(bool) override { calls.push_back("set_always_on_top"); }
  bool is_always_on_top() const override { return false; }
  void set_fullscreen(bool) override { calls.push_back("set_fullscreen"); }
  bool is_fullscreen() const override { return false; }
  void close() override { calls.push_back("close"); }
  std::optional<std::string> start_dragging() override { return std::nullopt; }
  void go_home(const std::string&) override { calls.push_back("go_home"); }
  void stop_page() override { calls.push_back("stop_page"); }
  const std::string& home() const override { return label_; }

 private:
  std::string label_ = "quenkdesk";
};

TEST(UsageTray, MenuEvents) {
  struct Case {
    const char* id;
    std::vector<std::string> events;
    std::vector<std::string> window_calls;
  };
  const Case cases[] = {
      {"cu_refresh", {"cu-tray-refresh"}, {}},
      {"cu_settings", {"cu-tray-open-settings"}, {}},
      {"cu_show", {}, {"show", "set_focus", "unminimize"}},
      {"hdr_claude", {}, {}},
      {"b_claude_0", {}, {}},
      {"quit", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    RecordingWindow window;
    std::vector<std::string> events;
    quenk::TrayActions actions;
    actions.emit = [&](std::string_view e) { events.emplace_back(e); };
    actions.show_main_window = [&] { quenk::shell::bring_forward(window); };
    quenk::handle_tray_menu_event(c.id, actions);
    EXPECT_EQ(events, c.events) << c.id;
    EXPECT_EQ(window.calls, c.window_calls) << c.id;
  }
  // Without actions nothing happens (and nothing fails).
  quenk::handle_tray_menu_event("cu_show", {});
  quenk::handle_tray_menu_event("cu_refresh", {});
}

TEST(UsageTray, AcceleratorText) {
  EXPECT_EQ(quenk::shell::gtk_accelerator_text("CmdOrCtrl+R"), "<Control>r");
  EXPECT_EQ(quenk::shell::gtk_accelerator_text("Ctrl+Shift+F5"), "<Control><Shift>F5");
  EXPECT_EQ(quenk::shell::gtk_accelerator_text(""), "");
  EXPECT_EQ(quenk::shell::gtk_accelerator_text("Shift"), "");
}

TEST(UsageTray, WithoutAnIndicatorLibraryThereIsNoTrayAndTheTextSaysWhy) {
  std::string error;
  const quenk::AppConfig* no_config = nullptr;
  auto icon = quenk::create_usage_tray(no_config, {}, {"libquenk-no-such-indicator.so.1"}, &error);
  EXPECT_EQ(icon, nullptr);
  EXPECT_NE(error.find("libquenk-no-such-indicator.so.1"), std::string::npos) << error;
  // A library without the indicator's functions is passed over, named.
  EXPECT_FALSE(quenk::shell::load_indicator_api({"libc.so.6"}, &error));
  EXPECT_NE(error.find("libc.so.6: no app_indicator_new"), std::string::npos) << error;
}

}  // namespace
