#pragma once
// The page's calls into the native side: the reply-capable script message
// handler of every app window. Each message is checked (invoke key, window
// label, page origin, granted command) before anything runs, then routed to
// the shell's own commands or to the command dispatcher.
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

namespace quenk::shell {

class Window;

// Settles one call exactly once, on the main thread: ok with a JSON text
// result, or an error text.
using Reply = std::function<void(bool ok, std::string payload)>;

// Routes an allowed application command (the dispatcher, set by the app).
using AppCommandRouter =
    std::function<void(std::string command, std::string args_json, std::string window_label, Reply reply)>;
void set_app_command_router(AppCommandRouter router);

// The per-launch invoke key that the bridge script carries.
const std::string& invoke_key();

// Signal handler of "script-message-with-reply-received" (main thread).
gboolean on_ipc_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer window);

// The checks and routing without WebKit, for tests: `message` is the text
// the bridge posts, `page_uri` the sender's page.
void handle_ipc_text(const std::string& window_label, const std::string& page_uri, const std::string& message,
                     Reply reply);

// The envelope the bridge reads: {"ok":true,"value":...} / {"ok":false,"error":"..."}.
std::string reply_envelope(bool ok, const std::string& payload);

}  // namespace quenk::shell
