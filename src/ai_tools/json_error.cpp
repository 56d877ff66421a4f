#include "ai_tools/json_error.hpp"

#include <algorithm>
#include <string>

namespace quenk::ai_tools {

std::string json_error_text(std::string_view text, const nlohmann::json::exception& e) {
  const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e);
  if (!parse) return "invalid JSON";
  // `byte` counts from 1 and points at the last byte read (one past the end
  // when the text ran out).
  const std::size_t byte = parse->byte;
  const bool at_end = byte > text.size();
  std::size_t line = 1;
  std::size_t column = 1;
  const std::size_t upto = std::min(byte == 0 ? 0 : byte - 1, text.size());
  for (std::size_t i = 0; i < upto; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return std::string(at_end ? "unexpected end of input" : "syntax error") + " at line " +
         std::to_string(line) + ", column " + std::to_string(column) + " (byte " + std::to_string(byte) + ")";
}

}  // namespace quenk::ai_tools
