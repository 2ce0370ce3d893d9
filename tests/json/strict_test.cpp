/*
 * Tests check_strict, a strict JSON checker that returns nullopt for valid text and otherwise one
 * message naming the fault and its line and byte column. Most groups are tables of Case values run
 * through expect_cases, which compares each result with the expected message and prints the input
 * through describe on failure. The tables cover the observed messages, then number, string and
 * structure messages derived from the same position rule, then the nesting limit. A final test
 * uses an Events subclass to record the open, close, key and scalar callbacks made while the text
 * is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/strict.h"

namespace tavrel::json {
namespace {

using namespace std::string_view_literals;

// Concatenates count copies of unit after reserving the exact length; a count of 0 gives "". Deep
// nesting and long digit runs are built this way, up to 100000 units.
std::string repeat(std::string_view unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t k = 0; k < count; ++k) out += unit;
  return out;
}

// Keeps failure output short and readable: only the first 80 bytes are shown, and the total size
// is appended when the text is longer. For example, 128 '[' print as 80 brackets followed by "...
// (128 bytes)".
std::string describe(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 80)) {
    const auto b = static_cast<unsigned char>(c);
    // Only bytes 0x20 to 0x7E print as themselves. DEL and every byte from 0x80 up print as \x
    // with two lowercase hex digits, so "a\n" shows as "a\x0a" and UTF-8 text appears as its raw
    // bytes.
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return text.size() > 80 ? out + "... (" + std::to_string(text.size()) + " bytes)" : out;
}

// One input text paired with the message check_strict must return for it.
struct Case {
  std::string text;
  std::string message;  // empty: the text is valid
};

// An empty message expects nullopt. Otherwise the result goes through value_or("OK"), so an
// unexpected success prints "OK" beside the expected message instead of failing on an empty
// optional.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::optional<std::string> result = check_strict(c.text);
    if (c.message.empty()) {
      EXPECT_EQ(result, std::nullopt) << describe(c.text);
    } else {
      EXPECT_EQ(result.value_or("OK"), c.message) << describe(c.text);
    }
  }
}

TEST(CheckStrict, ObservedReaderMessages) {
  expect_cases({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n\t\n", "EOF while parsing a value at line 3 column 0"},
      {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"{\"k\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul x", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"[1, x]", "expected value at line 1 column 5"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12zz\"", "invalid escape at line 1 column 7"},
      {"\"a\xff" "b\"", "invalid unicode code point at line 1 column 5"},
      {"\xEF\xBB\xBF{\"a\": 1}", "expected value at line 1 column 1"},
      {"[\"é€😀\", x]", "expected value at line 1 column 15"},
      {"{\r\n  \"a\": 1,\r\n  \"b\" 2\r\n}", "expected `:` at line 3 column 7"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {std::string("\"a\0b\"", 5),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\"a\": [1, 2,], \"b\": 3}", "trailing comma at line 1 column 13"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"[1e+]", "invalid number at line 1 column 5"},
      {"\"\\ud83d\\ude00\"", ""},
      {"1e+5", ""},
      {"[18446744073709551615, 18446744073709551616, -9223372036854775809, 1.0e-400]", ""},
      {"{\"a\": 1, \"a\": 2}", ""},
  });
}

// The same position rule carried to texts the observations do not show: the
// last byte looked at or read counts, a line feed among them starts line n+1
// at column 0, and the end of the text counts as its last byte.
TEST(CheckStrict, DerivedNumberMessages) {
  expect_cases({
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-01", "invalid number at line 1 column 3"},
      {"00", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1.x", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1.\n", "invalid number at line 2 column 0"},
      {"-\n1", "invalid number at line 2 column 0"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1E-", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"[1e-x]", "invalid number at line 1 column 5"},
      {"1x", "trailing characters at line 1 column 2"},
      {"0x10", "trailing characters at line 1 column 2"},
      {"1.5.2", "trailing characters at line 1 column 4"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1.8e308]", "number out of range at line 1 column 8"},
      {"1e99999999999", "number out of range at line 1 column 12"},  // the 10th exponent digit
      {std::string("1") + repeat("0", 309), "number out of range at line 1 column 310"},
      {std::string("1") + repeat("0", 30) + ".5e290", "number out of range at line 1 column 37"},
      {"1.7976931348623157e308", ""},
      {"1.7e308", ""},
      {std::string("1") + repeat("0", 308), ""},
      {"0e99999999999", ""},
      {"0.0e400", ""},
      {"1e-99999999999", ""},
      {"-0", ""},
      {"-0.0E+00", ""},
      {std::string("0.") + repeat("0", 400) + "1", ""},
      {"123456789012345678901234567890.123456789012345678901234567890e-5", ""},
  });
}

TEST(CheckStrict, DerivedStringMessages) {
  expect_cases({
      {"\"", "EOF while parsing a string at line 1 column 1"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\ud800\\", "EOF while parsing a string at line 1 column 8"},
      {"\"\\ud800\\u12\"", "EOF while parsing a string at line 1 column 12"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\\uzzzz\"", "invalid escape at line 1 column 13"},
      {"\"\\U0041\"", "invalid escape at line 1 column 3"},
      {"\"\\\xC3\xA9\"", "invalid escape at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\x7F\"", ""},  // DEL is not a control character here
      // Invalid UTF-8 is reported only once the literal has closed.
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 4"},      // overlong
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},  // truncated
      {"[\"\xff\", x]", "invalid unicode code point at line 1 column 4"},
      {"\"\xff", "EOF while parsing a string at line 1 column 2"},
      {"\"\xff\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\\x\"", "invalid escape at line 1 column 4"},
      {"{\"\xff\": 1}", "invalid unicode code point at line 1 column 4"},
      {"\"\\uDBFF\\uDFFF\\u00e9\\/\\b\\f\\n\\r\\t\\\\\\\"\"", ""},
      {"\"é€😀\"", ""},
      {"\"\xE2\x80\xA8\"", ""},  // U+2028 is fine inside a string
  });
}

// A literal name fails at its first wrong byte, so "tRue" stops at column 2, while "t" alone runs
// out at column 1. "falsey" reads false and then reports the 'y' at column 6. Comments, single
// quotes and unquoted keys are not JSON, so each fails at its first byte.
TEST(CheckStrict, DerivedStructureMessages) {
  expect_cases({
      {"t", "EOF while parsing a value at line 1 column 1"},
      {"tRue", "expected ident at line 1 column 2"},
      {"nulL", "expected ident at line 1 column 4"},
      {"falsey", "trailing characters at line 1 column 6"},
      {"NaN", "expected value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[1]\n\n x", "trailing characters at line 3 column 2"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1,,2]", "expected value at line 1 column 4"},
      {"[1,\n]", "trailing comma at line 2 column 1"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,,}", "key must be a string at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1]", "expected `,` or `}` at line 1 column 7"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"// note\n1", "expected value at line 1 column 1"},
      {"[1 /* note */]", "expected `,` or `]` at line 1 column 4"},
      {"'a'", "expected value at line 1 column 1"},
      {"{a: 1}", "key must be a string at line 1 column 2"},
      // Only space, tab, line feed and carriage return separate tokens.
      {"\f1", "expected value at line 1 column 1"},
      {"1\v", "trailing characters at line 1 column 2"},
      {"\xC2\xA0" "1", "expected value at line 1 column 1"},
      // Bytes outside string literals are judged one at a time, UTF-8 or not.
      {"\xff", "expected value at line 1 column 1"},
      {"[1\xff]", "expected `,` or `]` at line 1 column 3"},
      {"{\xff}", "key must be a string at line 1 column 2"},
      {"1 \xC3\xA9", "trailing characters at line 1 column 3"},
      {"\t\r\n[ ]\r\n", ""},
      {"{\"a\":{\"b\":[true,false,null,{}]},\"c\":[[],\"\"]}", ""},
  });
}

// 127 nested containers pass, and the opening byte of the 128th fails. Each "[{\"a\":" unit is 6
// bytes and opens two levels, so 63 units end at byte 378 with 126 levels open. The "[{}]" then
// opens level 127 at byte 379 and level 128 at byte 380.
TEST(CheckStrict, NestingStopsAtTheContainerThatWouldBeThe128th) {
  // Each "{\"a\":" unit is 5 bytes, so the 128th '{' falls at 127*5+1 = 636, and with 4-byte
  // "{\"\":" units it falls at 509. repeat("{", 100000) fails on its missing key at column 2, long
  // before depth matters. In the last case each sibling group reaches depth 127 again, so closing
  // a container gives its level back.
  expect_cases({
      {repeat("[", 127) + repeat("]", 127), ""},
      {repeat("[", 128) + repeat("]", 128), "recursion limit exceeded at line 1 column 128"},
      {repeat("[{\"a\":", 63) + "[1]" + repeat("}]", 63), ""},
      {repeat("[{\"a\":", 63) + "[{}]" + repeat("}]", 63), "recursion limit exceeded at line 1 column 380"},
      // Empty containers count too.
      {repeat("[", 127) + "{}" + repeat("]", 127), "recursion limit exceeded at line 1 column 128"},
      {repeat("{\"a\":", 128), "recursion limit exceeded at line 1 column 636"},
      {repeat("[", 100000), "recursion limit exceeded at line 1 column 128"},
      {repeat("{\"\":", 100000), "recursion limit exceeded at line 1 column 509"},
      {repeat("{", 100000), "key must be a string at line 1 column 2"},
      // Closing restores the budget.
      {std::string("[") + repeat(repeat("[", 126) + repeat("]", 126) + ",", 3) + "1]", ""},
  });
}

// Writes the events as text: "{0" opens an object at 0, "}5" closes before 5,
// "k1-4" is a key, "s/n/b/0" a string, number, boolean or null.
class Recorder final : public Events {
 public:
  // The accumulated events, each followed by one space.
  std::string log;
  // Logs "{" or "[" followed by the byte offset of the opening bracket.
  void open(bool object, size_t start) override { log += (object ? "{" : "[") + std::to_string(start) + " "; }
  void close(size_t end) override { log += "}" + std::to_string(end) + " "; }
  void key(size_t start, size_t end) override { log += "k" + std::to_string(start) + "-" + std::to_string(end) + " "; }
  // The indexing by kind into kKinds must follow Scalar's order, since the expected logs show
  // strings as s, numbers as n, booleans as b and null as 0.
  void scalar(Scalar kind, size_t start, size_t end) override {
    static constexpr char kKinds[] = "snb0";
    log += kKinds[static_cast<int>(kind)] + std::to_string(start) + "-" + std::to_string(end) + " ";
  }
};

// Ranges are half-open byte offsets. The key "a" at 1-4 includes both quotes, -2e+5 spans 37-42,
// and the leading space in " \"s\" " is not part of the scalar. In the truncated case the
// unfinished "tru" produces no scalar event.
TEST(CheckStrict, EventsFollowTheTextAndStopAtTheFault) {
  struct EventCase {
    std::string text;
    std::string log;
    bool valid;
  };
  const EventCase cases[] = {
      {"{\"a\": [1, \"x\", true, null, {}], \"b\": -2e+5}",
       "{0 k1-4 [6 n7-8 s10-13 b15-19 021-25 {27 }29 }30 k32-35 n37-42 }43 ", true},
      {" \"s\" ", "s1-4 ", true},
      {"[]", "[0 }2 ", true},
      // A failed check reports the prefix it read and no more.
      {"[1, {\"k\": tru", "[0 n1-2 {4 k5-8 ", false},
      {"{\"a\" 1}", "{0 k1-4 ", false},
  };
  for (const EventCase& c : cases) {
    Recorder recorder;
    // has_value() means a message was returned, that is a failure, so it must equal !valid.
    EXPECT_EQ(check_strict(c.text, recorder).has_value(), !c.valid) << c.text;
    EXPECT_EQ(recorder.log, c.log) << c.text;
  }
}

}  // namespace
}  // namespace tavrel::json
