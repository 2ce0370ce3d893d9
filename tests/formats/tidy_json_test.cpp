// Tidy formatting of JSON: the layout alone and through format_text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/detail/layouts.h"
#include "formats/pretty/pretty.h"
#include "tidy_fixture.h"

namespace tavrel::formats {
namespace {

// Calls layout_json directly, without format_text, so no byte-order mark, line ending or trailing
// line feed handling is involved: "[\n]" collapses to "[]" and a bare top-level string passes
// unchanged.
TEST_F(Tidy, JsonLayoutAlone) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"a":[]})", "{\n  \"a\": []\n}"},
      {"{ \"a\" : [ 1 ,2 ] , \"b\":{ }, \"c\": {\"d\":null}}",
       "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"c\": {\n    \"d\": null\n  }\n}"},
      // Strings and numbers are copied as written.
      {R"(["a, \"b\": [c]\\", 1E+05, -0.50])", "[\n  \"a, \\\"b\\\": [c]\\\\\",\n  1E+05,\n  -0.50\n]"},
      {"[\n]", "[]"},
      {"\"x\"", "\"x\""},
  };
  for (const Case& c : cases) {
    Result<std::string> out = detail::layout_json(c.in);
    ASSERT_TRUE(out) << c.in;
    EXPECT_EQ(*out, c.out);
    // Laying out the output a second time must give exactly the same text.
    Result<std::string> again = detail::layout_json(*out);
    EXPECT_EQ(*again, c.out) << "not idempotent";
  }
}

// 2,097,152 copies of "1," plus a final "1" make 2,097,153 items; printed as "  1,\n" at five
// bytes each, the items alone reach 10,485,760 bytes, and the brackets and last line push the
// total past 10 MiB.
TEST_F(Tidy, JsonOutputOverTheLimitIsRefused) {
  std::string big = "[";
  for (size_t i = 0; i < 2 * 1024 * 1024; ++i) big += "1,";
  big += "1]";
  Result<std::string> out = detail::layout_json(big);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "Formatted text exceeds the 10 MiB limit; working copy unchanged");
}

TEST_F(Tidy, JsonCompactToThreeLines) {
  EXPECT_EQ(tidy_twice(Format::Json, "{\"a\":[]}\n"), "{\n  \"a\": []\n}\n");
  EXPECT_EQ(tidy_twice(Format::Json, "{\"a\":[]}"), "{\n  \"a\": []\n}");
  // The mark is kept, and every line break comes back as CRLF, the trailing one included.
  EXPECT_EQ(tidy_twice(Format::Json, "\xEF\xBB\xBF{\"a\":1,\r\n\"b\":[true,null]}\r\n"),
            "\xEF\xBB\xBF{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    true,\r\n    null\r\n  ]\r\n}\r\n");
  EXPECT_EQ(tidy(Format::Json, "{\"a\":1,}"), "error: trailing comma at line 1 column 8");
}

}  // namespace
}  // namespace tavrel::formats
