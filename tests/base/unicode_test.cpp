/*
 * Checks the UTF-8 and Unicode helpers: validation that finds the first invalid byte, lossy
 * decoding with replacement characters, counting characters and finding their byte offsets,
 * encoding, white space taken from the Unicode property, ASCII and full lowercasing, grapheme
 * cluster boundaries, and terminal display widths. The validation cases cover overlong forms,
 * surrogates, values above the Unicode range and truncation after the fast ASCII path.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace tavrel::base {
namespace {

TEST(Utf8Validation, FindsFirstInvalidByte) {
  struct Case {
    std::string text;
    std::optional<size_t> bad;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain ascii text that is longer than eight bytes", std::nullopt},
      {"é€😀", std::nullopt},
      {"\xEF\xBF\xBD", std::nullopt},        // a real U+FFFD is valid
      {"caf\xE9", 3},                        // Latin-1 é
      {"ab\xC0\xAF", 2},                     // overlong "/"
      {"\xED\xA0\x80", 0},                   // surrogate U+D800
      {"\xF4\x90\x80\x80", 0},               // above U+10FFFF
      {"12345678\xE2\x82", 8},               // truncated after the ASCII fast path
      {"\x80", 0},                           // lone continuation byte
  };
  // The result is the byte offset of the first invalid byte, or nullopt when the whole text is
  // valid.
  for (const Case& c : cases) EXPECT_EQ(find_invalid_utf8(c.text), c.bad) << c.text;
}

TEST(Utf8Decoding, AlwaysAdvancesAndReplacesBadBytes) {
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // Four characters, although the text takes 10 bytes.
  EXPECT_EQ(count_chars("é€😀x"), 4u);
  // Character 2 starts after é (2 bytes) and € (3 bytes), which is byte 5.
  EXPECT_EQ(byte_offset_of_char("é€😀x", 2), 5u);
  // An index past the end clamps to the string's size.
  EXPECT_EQ(byte_offset_of_char("ab", 10), 2u);
  std::string out;
  for (char32_t c : {U'A', U'é', U'€', U'😀'}) append_utf8(out, c);
  EXPECT_EQ(out, "Aé€😀");
}

TEST(WhiteSpace, UsesTheUnicodeProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u2003', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
  }
  // Zero-width space and the byte-order mark are not white space, despite being invisible.
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'_', U'\0'}) EXPECT_FALSE(is_white_space(c));
  EXPECT_EQ(trim_white_space("\u3000 a b\r\n"), "a b");
  EXPECT_EQ(trim_white_space("\u00A0\u00A0"), "");
  EXPECT_EQ(trim_white_space_end("x\xE3\x80"), "x\xE3\x80");  // a truncated sequence is not white space
}

TEST(CaseMapping, LowersAsciiAndUnicode) {
  EXPECT_EQ(ascii_lower("ZH_Tw É"), "zh_tw É");
  EXPECT_EQ(to_lower("PassWORD ÄÖ Σ"), "password äö σ");
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");  // İ lowers to i plus a combining dot
  // A byte that is not valid UTF-8 passes through unchanged rather than being replaced.
  EXPECT_EQ(to_lower("a\xFF"), "a\xFF");
}

TEST(Graphemes, ClustersAndWidths) {
  const std::string family = "👨‍👩‍👧";
  // The joined family emoji is one cluster, so the boundary falls after its last byte.
  EXPECT_EQ(next_grapheme_end(family + "x", 0), family.size());
  EXPECT_EQ(next_grapheme_end("e\xCC\x81x", 0), 3u);  // e + combining acute
  // CR LF forms a single 2-byte cluster.
  EXPECT_EQ(next_grapheme_end("\r\nx", 0), 2u);
  EXPECT_EQ(display_width("abc"), 3u);
  // CJK characters are two columns wide each.
  EXPECT_EQ(display_width("中文"), 4u);
  EXPECT_EQ(display_width("e\xCC\x81"), 1u);
  EXPECT_EQ(display_width("😀"), 2u);
  EXPECT_EQ(display_width("\u2764\uFE0F"), 2u);  // emoji presentation
  // A tab is given no width of its own.
  EXPECT_EQ(grapheme_width("\t"), 0);
}

}  // namespace
}  // namespace tavrel::base
