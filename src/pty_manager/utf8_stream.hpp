#pragma once
// Turns a stream of terminal output bytes into text pieces that never split
// a UTF-8 character.
//
// Each read is appended to a carry-over buffer. The longest valid prefix is
// emitted as one piece; a sequence that can never become valid is emitted as
// one U+FFFD for its maximal invalid subpart (1 to 3 bytes, the Unicode rule
// for U+FFFD substitution); the beginning of a character that later bytes may
// complete stays in the buffer for the next read. At the end of the stream a
// pending beginning becomes one U+FFFD.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenk::pty {

// Result of scanning the front of a byte string.
struct Utf8Scan {
  std::size_t valid_prefix = 0;  // length of the longest valid prefix
  // After the prefix: 0 = nothing left; > 0 = that many bytes form an
  // invalid sequence; incomplete = the rest may still become valid.
  std::size_t invalid_length = 0;
  bool incomplete = false;
};

Utf8Scan scan_utf8(std::string_view bytes);

// The bytes a text of code points U+0000 to U+00FF stands for, one byte per
// character (input the page marks binary, such as legacy mouse reports);
// nullopt when the text is not valid UTF-8 or holds a larger code point.
std::optional<std::string> bytes_from_code_points(std::string_view utf8);

class Utf8Stream {
 public:
  using Emit = std::function<void(std::string piece)>;

  // Decodes one read; emits every complete piece in order.
  void feed(std::string_view bytes, const Emit& emit);
  // End of stream: a pending incomplete character becomes one U+FFFD.
  void finish(const Emit& emit);
  bool has_pending() const { return !carry_.empty(); }

 private:
  void decode(std::string_view bytes, const Emit& emit);
  std::string carry_;
};

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

}  // namespace quenk::pty
