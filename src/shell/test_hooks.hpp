#pragma once
// Opt-in test hooks: with QUENK_TEST_HOOKS=1 the shell writes one JSON
// object per line to the standard error when something observable happens
// (window created, page load finished, command settled, event emitted), so
// process tests and benchmarks can follow a run without a WebDriver. Off by
// default; they never change behaviour.
//
// Lines: {"hook":"window-created","label","url","title","width","height","kind"}
//        {"hook":"window-maximized","label","emulated"}
//        {"hook":"page-loaded","label","url"}
//        {"hook":"settle","window","command","ok","payload"[,"code" on failure]}
//        {"hook":"emit","event","payload"}        (payload as JSON text)
//        {"hook":"window-destroyed","label"}
//        {"hook":"window-home","label","url"}      (a window sent to a new home page)
//        {"hook":"navigation-refused","label","url"}
//        {"hook":"sidecar-ended","pid","status"}
//        {"hook":"sidecar-restarted","pid","port"} / {"hook":"sidecar-restart-failed","error"}
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenk::shell::test_hooks {

bool enabled();
// Writes the object as one line when enabled (any thread).
void emit_line(const nlohmann::json& obj);
// Long texts are cut to their first 4 KiB (the line says how long they were).
std::string clip(std::string_view text);

}  // namespace quenk::shell::test_hooks
