#pragma once
// Events from the native side to pages: emit from any thread, delivered in
// order on the main thread to the windows whose page listens to the name.
//
// Pages register through the bridge ("event.listen"); the hub remembers
// names per window label and forgets a window when it closes. Delivery
// batches every event queued for a window into one script evaluation.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/events.hpp"

namespace quenk::shell {

// Any thread. `payload` is serialised on the calling thread.
void emit_event(std::string_view name, const nlohmann::json& payload);
// Any thread: only to the window with this label (if it listens).
void emit_event_to(std::string_view label, std::string_view name, const nlohmann::json& payload);

// Main thread: the page of `label` listens to / stops listening to `name`.
void listen_event(const std::string& label, const std::string& name);
void unlisten_event(const std::string& label, const std::string& name);
// Main thread: drops every registration of a window (closed or reloaded).
void forget_event_listeners(const std::string& label);
bool is_listening(const std::string& label, const std::string& name);

// The EventSink handed to the session manager and the commands.
EventSink make_event_sink();

// The script that delivers a batch of [name, payload-json] pairs to a page.
std::string dispatch_script(const std::vector<std::pair<std::string, std::string>>& batch);

}  // namespace quenk::shell
