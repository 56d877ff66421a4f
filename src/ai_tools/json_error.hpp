#pragma once
// Error texts for another program's JSON file that could not be read.
//
// The JSON reader's own message quotes the last token it read; for a
// credentials or settings file cut off mid-token that token is part of a
// secret, and the text travels to the page. These texts name only where
// reading stopped.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenk::ai_tools {

// "syntax error at line L, column C (byte B)", or "unexpected end of input
// at ..." when the text stopped early. Any other JSON exception gives
// "invalid JSON".
std::string json_error_text(std::string_view text, const nlohmann::json::exception& e);

}  // namespace quenk::ai_tools
