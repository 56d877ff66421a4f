#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenk::shell {

// Splits `text` at every `sep`. Empty pieces between separators are kept;
// a final separator does not start one more (empty) piece, so "a\0b\0" and
// "a\0b" both give {"a", "b"}, and "" gives {}.
inline std::vector<std::string> split_at(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace quenk::shell
