// Terminal output decoding: pieces never split a UTF-8 character, invalid
// sequences become one U+FFFD each (maximal subpart), a pending beginning of
// a character waits for the next read and becomes U+FFFD at end of stream.
#include "pty_manager/utf8_stream.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using quenk::pty::Utf8Stream;

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One row of the table: the byte chunks to feed in, and the exact pieces that must come out.
struct DecodeCase {
  // Also serves as the generated test's name, so it must be unique and hold only ASCII letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> reads;
  // When false, finish() is not called, so a character still incomplete after the last read must
  // be missing from pieces: a lone F0 expects none at all.
  bool end_of_stream;
  // Compared element by element, so the boundaries count as well as the bytes: "ab", U+FFFD, "cd"
  // does not match the same bytes joined in one string.
  std::vector<std::string> pieces;
};

// Short names in test listings.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Utf8StreamTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8StreamTable, EmitsExpectedPieces) {
  const DecodeCase& c = GetParam();
  Utf8Stream stream;
  std::vector<std::string> got;
  // One callback gathers output from every feed() and from finish(), which keeps the pieces in
  // emission order. An empty read must not call it with an empty string.
  auto emit = [&](std::string piece) {
    EXPECT_FALSE(piece.empty());
    got.push_back(std::move(piece));
  };
  for (const auto& read : c.reads) stream.feed(read, emit);
  if (c.end_of_stream) stream.finish(emit);
  EXPECT_EQ(got, c.pieces);
  // Checked only after finish(), because before that a stream may rightly hold the start of a
  // character.
  if (c.end_of_stream) {
    EXPECT_FALSE(stream.has_pending());
  }
}

// The replacement count depends on how far a sequence stays valid. E2 82 can begin a character, so
// cut short it gives one U+FFFD; ED cannot be followed by A0, so ED A0 80 gives three. Literals
// such as "ab\xFF" "cd" are split because c and d are hex digits and would extend the escape.
INSTANTIATE_TEST_SUITE_P(
    Decoder, Utf8StreamTable,
    ::testing::Values(
        DecodeCase{"plain_ascii", {"hello"}, false, {"hello"}},
        DecodeCase{"two_byte_split_across_reads", {"h\xC3", "\xA9llo"}, false, {"h", "\xC3\xA9llo"}},
        DecodeCase{"invalid_byte_between_text",
                   {"ab\xFF"
                    "cd"},
                   false,
                   {"ab", kReplacement, "cd"}},
        DecodeCase{"truncated_three_byte_then_ascii",
                   {"\xE2\x82"
                    "A"},
                   false,
                   {kReplacement, "A"}},
        DecodeCase{"truncated_at_end_of_stream", {"x\xE2\x82"}, true, {"x", kReplacement}},
        DecodeCase{"lone_four_byte_lead_waits", {"\xF0"}, false, {}},
        DecodeCase{"four_byte_split_one_plus_three", {"\xF0", "\x9F\x98\x80"}, false, {"\xF0\x9F\x98\x80"}},
        DecodeCase{
            "four_byte_split_byte_by_byte", {"\xF0", "\x9F", "\x98", "\x80!"}, false, {"\xF0\x9F\x98\x80!"}},
        DecodeCase{"surrogate_is_three_replacements",
                   {"\xED\xA0\x80"},
                   false,
                   {kReplacement, kReplacement, kReplacement}},
        DecodeCase{"overlong_two_byte", {"\xC0\xAF"}, false, {kReplacement, kReplacement}},
        DecodeCase{"above_max_code_point",
                   {"\xF4\x90\x80\x80"},
                   false,
                   {kReplacement, kReplacement, kReplacement, kReplacement}},
        DecodeCase{"overlong_three_byte", {"\xE0\x80"}, false, {kReplacement, kReplacement}},
        DecodeCase{"stray_continuation",
                   {"\x80"
                    "a"},
                   false,
                   {kReplacement, "a"}},
        DecodeCase{
            "incomplete_then_invalid", {"\xE2\x82", "\xFFok"}, false, {kReplacement, kReplacement, "ok"}},
        DecodeCase{"nul_bytes_pass", {std::string("a\0b", 3)}, false, {std::string("a\0b", 3)}},
        DecodeCase{"empty_read", {""}, false, {}},
        DecodeCase{"end_without_pending", {"done"}, true, {"done"}},
        DecodeCase{"end_with_lone_lead", {"\xF0\x9F"}, true, {kReplacement}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(BytesFromCodePoints, OneBytePerCharacterUpToFF) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // The lengths count bytes: C2 80 and C3 BF shrink to 80 and FF, so 8 bytes become 6. "a\0b"
  // needs its length, or the string would end at the NUL. One unconvertible character makes the
  // whole result nullopt, even with valid text after it.
  const Case cases[] = {
      {"plain", std::string("plain")},
      {std::string("\x1b[M \xc2\x80\xc3\xbf", 8), std::string("\x1b[M \x80\xff", 6)},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xc4\x80", std::nullopt},      // U+0100
      {"\xe2\x82\xac", std::nullopt},  // the euro sign
      {"\xc3", std::nullopt},          // cut short
      {"\xc3"
       "a",
       std::nullopt},          // no continuation byte
      {"\x80", std::nullopt},  // a stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(quenk::pty::bytes_from_code_points(c.text), c.bytes) << c.text;
}

}  // namespace
