#pragma once
// The sidecar's origin as the windows see it. Only the sidecar we started,
// and that proved itself, is trusted: its exact origin gets the bridge and
// the capability, and its launch secret rides in a cookie. When it ends, no
// window may go on talking to its port (anyone could take it next): the
// trust goes, the main window leaves the origin for a notice page and the
// other app windows on it close. Main thread.
#include <cstdint>
#include <string>

namespace quenk::shell {

// "http://127.0.0.1:{port}/".
std::string sidecar_page_url(uint16_t port);

// Trusts http://127.0.0.1:{port} (capability, bridge) and puts the secret
// into the cookie store before any page loads from it.
void trust_sidecar(uint16_t port, const std::string& secret);

// Stops trusting the sidecar on `port`: the capability and the bridge no
// longer name it, its cookie is removed, the main window shows `notice_url`
// and every other app window on that origin closes.
void forget_sidecar(uint16_t port, const std::string& notice_url);

// Makes `url` the main window's home page and loads it (nothing without a
// main window).
void show_in_main_window(const std::string& url);

// The short notice the main window shows while local services start (a
// data: URL), and the one while they start again after the sidecar ended.
std::string starting_page();
std::string restarting_page();

}  // namespace quenk::shell
