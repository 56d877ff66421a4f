#pragma once
// Events from the native side to the page.
//
// An EventSink delivers one named event with its JSON payload to the pages
// that listen to that name. It may be called from any thread; the window
// shell's implementation carries the event to the main thread and delivers
// events in the order of the calls (per calling thread) to listening views
// only. Delivery failures are dropped silently.
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenk {

using EventSink = std::function<void(std::string_view event, const nlohmann::json& payload)>;

}  // namespace quenk
