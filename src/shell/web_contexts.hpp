#pragma once
// The web contexts of the application's windows. Main thread only.
#include <webkit2/webkit2.h>

namespace quenk::shell {

// Shared by the main and detached windows: persistent site data under
// <XDG data dir>/<identifier> (cache under the XDG cache dir), with the app
// scheme (embedded page) and the file scheme registered. Created on first use.
WebKitWebContext* app_web_context();

// Web panes: site data of their own, no app or file scheme.
WebKitWebContext* pane_web_context();

}  // namespace quenk::shell
