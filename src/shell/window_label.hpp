#pragma once
// Window labels made from outside text. Pure function, no GTK.
#include <string>
#include <string_view>

namespace quenk::shell {

// Character by character (Unicode scalar values): ASCII letters, digits
// and '_' stay, every other character (non-ASCII ones included) becomes one
// '-'. The result is ASCII with as many characters as the input. Bytes that
// are not UTF-8 count one character each.
std::string sanitize_label(std::string_view text);

}  // namespace quenk::shell
