/*
 * Writes JSON lines to the standard error when the environment asks for them, and shortens long
 * texts.
 */
#include "shell/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quenk::shell::test_hooks {

bool enabled() {
  static const bool on = [] {
    const char* v = std::getenv("QUENK_TEST_HOOKS");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

void emit_line(const nlohmann::json& obj) {
  if (!enabled()) return;
  static std::mutex mu;
  // Invalid UTF-8 is replaced, as dump would otherwise throw.
  std::string line = obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  std::lock_guard lk(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string clip(std::string_view text) {
  constexpr std::size_t limit = 4096;
  if (text.size() <= limit) return std::string(text);
  // 5000 bytes become the first 4096 and "...(5000 bytes)"; the cut may split a UTF-8 character.
  return std::string(text.substr(0, limit)) + "...(" + std::to_string(text.size()) + " bytes)";
}

}  // namespace quenk::shell::test_hooks
