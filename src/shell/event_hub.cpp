/*
 * Carries events from any thread to the pages that listen for them. An emit serialises its payload
 * where it is called and posts to the main thread, where the listener table picks the windows and
 * their batches grow in a pending map. The first event after a flush schedules the next flush,
 * which turns each window's batch into one script. Listener and pending tables are touched on the
 * main thread only, so they need no lock.
 */
#include "shell/event_hub.hpp"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "shell/main_thread.hpp"
#include "shell/test_hooks.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {
namespace {

// Main thread only.
std::map<std::string, std::set<std::string>> g_listeners;                           // label -> names
std::map<std::string, std::vector<std::pair<std::string, std::string>>> g_pending;  // label -> batch
bool g_flush_scheduled = false;

std::string to_text(const nlohmann::json& payload) {
  // Invalid UTF-8 becomes the replacement character; the default handler would throw on it.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void flush() {
  // Cleared before the batches go out, so an event queued from here on schedules a flush of its
  // own.
  g_flush_scheduled = false;
  auto pending = std::move(g_pending);
  // A moved-from map is valid but unspecified, so it is emptied explicitly.
  g_pending.clear();
  for (auto& [label, batch] : pending) {
    // The window may have closed since its events were queued; its batch is then dropped.
    Window* w = find_window(label);
    if (!w || batch.empty()) continue;
    const std::string script = dispatch_script(batch);
    webkit_web_view_evaluate_javascript(w->web_view(), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void queue_for(const std::string& label, const std::string& name, const std::string& text) {
  g_pending[label].emplace_back(name, text);
  if (!g_flush_scheduled) {
    g_flush_scheduled = true;
    // Runs after everything already queued for the main thread, so a
    // burst of output becomes one evaluation per window.
    post_main(flush);
  }
}

void deliver(const std::string* only_label, const std::string& name, const std::string& text) {
  if (test_hooks::enabled())
    test_hooks::emit_line({{"hook", "emit"}, {"event", name}, {"payload", test_hooks::clip(text)}});
  for (auto& [label, names] : g_listeners) {
    if (only_label && label != *only_label) continue;
    if (names.count(name)) queue_for(label, name, text);
  }
}

}  // namespace

std::string dispatch_script(const std::vector<std::pair<std::string, std::string>>& batch) {
  std::string s = "window.__desktopBridgeDispatch&&window.__desktopBridgeDispatch([";
  bool first = true;
  for (auto& [name, text] : batch) {
    if (!first) s += ',';
    first = false;
    s += '[';
    s += nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    s += ',';
    // The text is JSON already and goes in unquoted: the pairs (a, 1) and (b, null) become
    // [["a",1],["b",null]].
    s += text;
    s += ']';
  }
  s += "]);";
  return s;
}

void emit_event(std::string_view name, const nlohmann::json& payload) {
  // Name and payload are copied into strings, because the caller's view may be gone when the main
  // thread runs this.
  post_main([n = std::string(name), t = to_text(payload)] { deliver(nullptr, n, t); });
}

void emit_event_to(std::string_view label, std::string_view name, const nlohmann::json& payload) {
  post_main([l = std::string(label), n = std::string(name), t = to_text(payload)] { deliver(&l, n, t); });
}

void listen_event(const std::string& label, const std::string& name) {
  QUENK_MAIN_THREAD_ONLY();
  g_listeners[label].insert(name);
}

void unlisten_event(const std::string& label, const std::string& name) {
  QUENK_MAIN_THREAD_ONLY();
  auto it = g_listeners.find(label);
  if (it == g_listeners.end()) return;
  it->second.erase(name);
  if (it->second.empty()) g_listeners.erase(it);
}

void forget_event_listeners(const std::string& label) {
  QUENK_MAIN_THREAD_ONLY();
  g_listeners.erase(label);
  // Queued events go too, or a page loaded later under the same label could receive them.
  g_pending.erase(label);
}

bool is_listening(const std::string& label, const std::string& name) {
  QUENK_MAIN_THREAD_ONLY();
  auto it = g_listeners.find(label);
  return it != g_listeners.end() && it->second.count(name) > 0;
}

EventSink make_event_sink() {
  return [](std::string_view name, const nlohmann::json& payload) { emit_event(name, payload); };
}

}  // namespace quenk::shell
