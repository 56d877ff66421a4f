#pragma once
// The WebKit side of the page's calls: the signal handler every app window
// connects, which reads the message and answers through handle_ipc_text.
#include <webkit2/webkit2.h>

namespace quenk::shell {

// Handler of "script-message-with-reply-received" (main thread); `window`
// is the Window the content manager belongs to.
gboolean on_ipc_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer window);

}  // namespace quenk::shell
