#pragma once
// The web contexts of the application's windows. Main thread only.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

namespace quenk::shell {

// Shared by the main and detached windows: persistent site data under
// <XDG data dir>/<identifier> (cache under the XDG cache dir), with the app
// scheme (embedded page) and the file scheme registered. Created on first use.
// Both folders are made the owner's alone (0700), and what an earlier run
// left in them loses its group and other bits.
WebKitWebContext* app_web_context();

// Web panes: site data of their own, no app or file scheme.
WebKitWebContext* pane_web_context();

// Puts the sidecar's launch secret into the app context's cookie store as the
// session cookie "quenk_sidecar_<port>" for http://127.0.0.1:<port> (host
// only, HttpOnly, SameSite=Strict, never written to disk), and returns once
// the store holds it, so the first load already carries it. Main thread.
void set_sidecar_cookie(uint16_t port, const std::string& secret);

// Removes that cookie (a sidecar that has ended; its secret is void).
void remove_sidecar_cookie(uint16_t port);

}  // namespace quenk::shell
