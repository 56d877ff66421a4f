#pragma once
// Desktop notifications over the session bus (org.freedesktop.Notifications).
#include <nlohmann/json.hpp>

#include "shell/ipc.hpp"

namespace quenk::shell {

// `args` is {options: {title, body}} or {title, body}; a plain text in
// `options` is the title. Settles with null, or the bus error text.
void send_notification(const nlohmann::json& args, Reply reply);

}  // namespace quenk::shell
