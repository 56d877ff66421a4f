/*
 * Copies or replaces ASCII bytes directly and lets GLib decode whatever starts with a higher byte.
 */
#include "shell/window_label.hpp"

#include <glib.h>

namespace quenk::shell {

std::string sanitize_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out.push_back(g_ascii_isalnum(static_cast<char>(c)) || c == '_' ? static_cast<char>(c) : '-');
      ++p;
      continue;
    }
    out.push_back('-');
    const gunichar ch = g_utf8_get_char_validated(p, end - p);
    // Invalid (-1) and cut-off (-2) sequences advance one byte, so the loop still ends; a valid
    // "é" advances two.
    p = (ch == static_cast<gunichar>(-1) || ch == static_cast<gunichar>(-2)) ? p + 1 : g_utf8_next_char(p);
  }
  return out;
}

}  // namespace quenk::shell
