/*
 * Takes a message from a page, checks it, and hands the command to the installed router. The
 * outcome travels back through a callback that turns it into a JSON envelope and resolves the
 * page's promise. Refusals use the same callback as results, so the page sees one reply format.
 * The router may answer after the handler has returned, because the callback keeps the script
 * context and reply alive.
 */
#include "shell/ipc.hpp"

#include <jsc/jsc.h>

#include <memory>
#include <utility>

#include "shell/bridge_script.hpp"
#include "shell/capability.hpp"
#include "shell/ipc_signal.hpp"
#include "shell/test_hooks.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {
namespace {

// Empty until set_app_command_router runs; handle_ipc_text tests for that before calling it.
AppCommandRouter g_router;

// Invalid UTF-8 is replaced instead of making dump throw, so an odd error text still reaches the
// page.
std::string dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The page's waiting promise: holds the script context and the reply until
// the call is answered (once) or dropped.
class PendingReply {
 public:
  PendingReply(JSCContext* ctx, WebKitScriptMessageReply* reply)
      : ctx_(JSC_CONTEXT(g_object_ref(ctx))), reply_(webkit_script_message_reply_ref(reply)) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(ctx_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& envelope) {
    // The first answer wins; later ones are dropped.
    if (answered_) return;
    answered_ = true;
    g_autoptr(JSCValue) v = jsc_value_new_string(ctx_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, v);
  }

 private:
  JSCContext* ctx_;
  WebKitScriptMessageReply* reply_;
  bool answered_ = false;
};

}  // namespace

void set_app_command_router(AppCommandRouter router) { g_router = std::move(router); }

// Made on first use and fixed for the life of the process, so the bridge script and the check
// below compare the same value.
const std::string& invoke_key() {
  static const std::string key = make_invoke_key();
  return key;
}

std::string reply_envelope(const commands::Outcome& outcome) {
  if (outcome.ok) {
    // `payload` is JSON text already; keep it as it came.
    const std::string& payload = outcome.payload;
    // The payload is spliced in unparsed, so it must be valid JSON: 42 gives
    // {"ok":true,"value":42}, and an empty one gives null.
    return "{\"ok\":true,\"value\":" + (payload.empty() ? std::string("null") : payload) + "}";
  }
  return dump({{"ok", false}, {"error", outcome.payload}, {"code", std::string(outcome.code_name())}});
}

void handle_ipc_text(const std::string& window_label, const std::string& page_uri, const std::string& message,
                     Reply reply) {
  // With exceptions off, bad JSON yields a discarded value that is no object, so cmd stays empty
  // and the call is refused below.
  nlohmann::json msg = nlohmann::json::parse(message, nullptr, false);
  std::string cmd;
  if (msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string()) cmd = msg["cmd"].get<std::string>();

  // Every answer passes here, once, so the test hook sees each settle.
  auto settle = [window_label, cmd, reply = std::move(reply)](commands::Outcome outcome) {
    if (test_hooks::enabled()) {
      nlohmann::json line = {{"hook", "settle"},
                             {"window", window_label},
                             {"command", cmd},
                             {"ok", outcome.ok},
                             {"payload", test_hooks::clip(outcome.payload)}};
      if (!outcome.ok) line["code"] = std::string(outcome.code_name());
      test_hooks::emit_line(line);
    }
    reply(std::move(outcome));
  };
  using base::ErrorCode;
  using commands::Outcome;

  if (cmd.empty()) {
    settle(Outcome::error(ErrorCode::invalid_argument, "invalid bridge message"));
    return;
  }
  const auto key = msg.find("key");
  // The key is checked before the capability and the router, so a call without it learns nothing
  // about what the window is granted.
  if (key == msg.end() || !key->is_string() || key->get<std::string>() != invoke_key()) {
    settle(Outcome::error(ErrorCode::not_allowed,
                          "command " + cmd + " refused: the call did not come from the desktop bridge"));
    return;
  }
  if (auto refusal = check_capability(window_label, page_uri, cmd)) {
    settle(Outcome::error(*refusal));
    return;
  }
  // Missing args become {}, so the router gets JSON text in either case.
  nlohmann::json args = msg.contains("args") ? msg["args"] : nlohmann::json::object();
  if (!g_router) {
    settle(Outcome::error(commands::unknown_command_error(cmd)));
    return;
  }
  g_router(cmd, dump(args), window_label, std::move(settle));
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer window) {
  auto* w = static_cast<Window*>(window);
  // A string is taken as the message itself; other values are serialised, so a page may post
  // either text or an object.
  g_autofree gchar* raw =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  const std::string text = raw ? raw : "";
  const char* page = webkit_web_view_get_uri(w->web_view());
  // The callback shares ownership, so the context and reply are released when its last copy goes,
  // answered or not.
  auto pending = std::make_shared<PendingReply>(jsc_value_get_context(value), reply);
  Reply answer = [pending](commands::Outcome outcome) { pending->answer(reply_envelope(outcome)); };
  handle_ipc_text(w->label(), page ? page : "", text, std::move(answer));
  // TRUE tells WebKit that the reply is handled here, even if the answer comes later.
  return TRUE;
}

}  // namespace quenk::shell
