/*
 * Tests the JSON string literal helpers. encode_string and append_encoded_string escape only the
 * quote, the backslash and bytes below 0x20. decode_string accepts exactly one literal, optionally
 * surrounded by JSON whitespace, and returns nullopt for anything else. A round trip through
 * check_strict ties the encoder's output to the strict checker.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/string_literal.h"
#include "json/strict.h"

namespace tavrel::json {
namespace {

TEST(EncodeString, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(encode_string(""), "\"\"");
  EXPECT_EQ(encode_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(encode_string("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
  EXPECT_EQ(encode_string(std::string("\0\x01\x1F\x1b", 4)), "\"\\u0000\\u0001\\u001f\\u001b\"");
  // DEL, the line and paragraph separators and other non-ASCII stay as written.
  EXPECT_EQ(encode_string("\x7F\xE2\x80\xA8\xE2\x80\xA9é中😀/"), "\"\x7F\xE2\x80\xA8\xE2\x80\xA9é中😀/\"");

  // append_encoded_string adds to the end of existing text rather than replacing it.
  std::string out = "x=";
  append_encoded_string(out, "a\tb");
  EXPECT_EQ(out, "x=\"a\\tb\"");
}

TEST(EncodeString, EveryByteBelowSpaceRoundTrips) {
  std::string all;
  // The input holds all 128 ASCII bytes, including NUL, plus multi-byte characters. The encoded
  // literal must pass the strict checker and decode back to exactly these bytes.
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  all += "é€😀";
  const std::string encoded = encode_string(all);
  EXPECT_EQ(check_strict(encoded), std::nullopt);
  EXPECT_EQ(decode_string(encoded), all);
}

TEST(DecodeString, Escapes) {
  EXPECT_EQ(decode_string("\"\""), "");
  EXPECT_EQ(decode_string(R"("\"\\\/\b\f\n\r\t")"), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(decode_string(R"("\u0041\u00e9\u00E9\u20ac")"), "Aéé€");
  EXPECT_EQ(decode_string(R"("\u0000")"), std::string(1, '\0'));
  EXPECT_EQ(decode_string(R"("\ud83d\ude00")"), "😀");
  EXPECT_EQ(decode_string(R"("\uDBFF\uDFFF")"), "\xF4\x8F\xBF\xBF");
  EXPECT_EQ(decode_string("\"é中\xEF\xBF\xBD\""), "é中\xEF\xBF\xBD");  // a real U+FFFD is kept
  // JSON whitespace around the literal is allowed and dropped.
  EXPECT_EQ(decode_string(" \t\r\n\"a\" \n"), "a");
}

TEST(DecodeString, RefusesAnythingButOneLiteral) {
  for (const std::string& text : std::vector<std::string>{
           "", "   ", "a", "'a'", "\"a", "\"a\" x", "\"a\"\"b\"", "\xEF\xBB\xBF\"a\"", "\f\"a\"",
           R"("\x")", R"("\U0041")", R"("\u12")", R"("\u12zz")", "\"\\",
           R"("\ud800")", R"("\ud800\u0041")", R"("\ud800\n")", R"("\udc00")", R"("\ud800\ud800")",
           "\"a\tb\"", "\"a\nb\"", std::string("\"a\0b\"", 5),
           "\"\xff\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xE2\x82\"", "\"\xE2\x82",
       }) {
    // Each text is refused: no literal or more than one, a BOM or form feed in front, bad or short
    // escapes, lone surrogates, raw control bytes and malformed UTF-8.
    EXPECT_EQ(decode_string(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tavrel::json
