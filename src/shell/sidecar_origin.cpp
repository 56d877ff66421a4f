#include "shell/sidecar_origin.hpp"

#include <string_view>

#include "shell/capability.hpp"
#include "shell/main_window.hpp"
#include "shell/origin.hpp"
#include "shell/test_hooks.hpp"
#include "shell/web_contexts.hpp"
#include "shell/windows.hpp"

namespace quenk::shell {

std::string sidecar_page_url(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

void trust_sidecar(uint16_t port, const std::string& secret) {
  set_sidecar_port(port);
  set_sidecar_cookie(port, secret);
}

void forget_sidecar(uint16_t port, const std::string& notice_url) {
  set_sidecar_port(0);
  remove_sidecar_cookie(port);
  const std::string old_origin = origin_of(sidecar_page_url(port));
  for (const auto& label : window_labels()) {
    Window* w = find_window(label);
    if (!w || w->kind() != WindowKind::app) continue;
    const bool on_old_origin = origin_of(w->home()) == old_origin;
    // The page stops at once: not one more request of it may reach a
    // server that takes the port next.
    if (on_old_origin) w->stop_page();
    if (label == kMainWindowLabel) {
      w->go_home(notice_url);
    } else if (on_old_origin) {
      w->close();
    }
  }
}

void show_in_main_window(const std::string& url) {
  if (Window* w = find_window(kMainWindowLabel)) w->go_home(url);
}

namespace {
// A one-line notice in the diagnostics page's colours; `encoded_text` is
// the text, percent-encoded.
std::string notice_page(std::string_view encoded_text) {
  return "data:text/html,%3C!doctype%20html%3E%3Cmeta%20charset%3Dutf-8%3E%3Ctitle%3EQuenkdesk%3C%2Ftitle%3E"
         "%3Cbody%20style%3D%22background%3A%230b0d12%3Bcolor%3A%23c8cad0%3Bfont%3A14px%20system-ui%3B"
         "padding%3A32px%22%3E" +
         std::string(encoded_text) + "%3C%2Fbody%3E";
}
}  // namespace

std::string starting_page() { return notice_page("Starting%20local%20services%E2%80%A6"); }

std::string restarting_page() {
  return notice_page("Local%20services%20stopped%3B%20starting%20them%20again%E2%80%A6");
}

}  // namespace quenk::shell
