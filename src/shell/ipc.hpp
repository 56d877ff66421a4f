#pragma once
// The page's calls into the native side: the reply-capable script message
// handler of every app window (ipc_signal.hpp). Each message is checked
// (invoke key, window label, page origin, granted command) before anything
// runs, then handed to the command router: the application's dispatcher
// over the one command table, which holds the window-shell families too.
#include <functional>
#include <string>

#include "base/commands/command_table.hpp"

namespace quenk::shell {

// Settles one call exactly once, on the main thread: ok with a JSON text
// result, or an error (code and text).
using Reply = commands::Settle;

// Routes an allowed command (the dispatcher, set by the app). Without a
// router every command is answered as not found.
using AppCommandRouter =
    std::function<void(std::string command, std::string args_json, std::string window_label, Reply reply)>;
void set_app_command_router(AppCommandRouter router);

// The per-launch invoke key that the bridge script carries.
const std::string& invoke_key();

// The checks and routing without WebKit, for tests: `message` is the text
// the bridge posts, `page_uri` the sender's page.
void handle_ipc_text(const std::string& window_label, const std::string& page_uri, const std::string& message,
                     Reply reply);

// The envelope the bridge reads: {"ok":true,"value":...} /
// {"ok":false,"error":"<text>","code":"<code>"} (code as base::code_name).
std::string reply_envelope(const commands::Outcome& outcome);

}  // namespace quenk::shell
