#include "formats/pretty/pretty.h"

#include <gtest/gtest.h>

#include "formats/pretty/layouts.h"
#include "i18n/lang.h"

namespace tavrel::formats {
namespace {

class Tidy : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  // The tidied text, or "error: {message}".
  static std::string tidy(Format format, std::string_view text) {
    Result<std::string> out = format_text(format, text);
    return out ? *out : "error: " + out.error().text();
  }
  // Formats, then checks that formatting the result again changes nothing.
  static std::string tidy_twice(Format format, std::string_view text) {
    const std::string once = tidy(format, text);
    if (!once.starts_with("error: ")) {
      EXPECT_EQ(tidy(format, once), once) << "not idempotent for:\n" << text;
    }
    return once;
  }
};

TEST_F(Tidy, IniLines) {
  EXPECT_EQ(tidy_twice(Format::Ini, "  key=value  \nk=\n[ s ]\n\n  # note  \n;c\na =  \"q\" ; c\n"),
            "key = value\nk = \n[ s ]\n\n# note\n;c\na = \"q\" ; c\n");
  // Leading white space that the reader keeps in a value is kept too.
  EXPECT_EQ(tidy_twice(Format::Ini, "k=\xC2\xA0v"), "k = \xC2\xA0v");
  EXPECT_EQ(tidy(Format::Ini, "k v\n"), "error: INI line 1: expected key=value");
}

TEST_F(Tidy, LineEndingsMarkAndTrailingLineFeedsAreRestored) {
  EXPECT_EQ(tidy_twice(Format::Ini, "\xEF\xBB\xBF" "a=1\r\n\r\nb=2\r\n\r\n\r\n"),
            "\xEF\xBB\xBF" "a = 1\r\n\r\nb = 2\r\n\r\n\r\n");
  EXPECT_EQ(tidy(Format::Ini, "a=1"), "a = 1");
  EXPECT_EQ(tidy(Format::Ini, ""), "");
  EXPECT_EQ(tidy(Format::Ini, "\n\n"), "\n\n");
}

TEST_F(Tidy, JsonLayout) {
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
    Result<std::string> again = detail::layout_json(*out);
    EXPECT_EQ(*again, c.out) << "not idempotent";
  }
}

TEST_F(Tidy, JsonOutputOverTheLimitIsRefused) {
  std::string big = "[";
  for (size_t i = 0; i < 2 * 1024 * 1024; ++i) big += "1,";
  big += "1]";
  Result<std::string> out = detail::layout_json(big);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "Formatted text exceeds the 10 MiB limit; working copy unchanged");
}

}  // namespace
}  // namespace tavrel::formats

namespace tavrel::formats {
namespace {

// The YAML printer alone; format_text adds the parse and structure checks.
std::string yaml_layout(std::string_view text) {
  Result<std::string> out = detail::layout_yaml(text);
  return out ? *out : "error: " + out.error().text();
}

TEST(YamlPrinter, BlockLayoutCommentsAndScalars) {
  const std::string in =
      "# head\n\nroot:\n    name:   'it''s'   # trailing\n    other: 'say \"x\"'\n    list:\n    -   one\n"
      "    -     three: 3\n          four: 4\n\n\n    flow: {a: 1,b: [x,y],  c: {}}\n    text: >-\n"
      "        folded\n          more\n    # tavrel-ignore\n    keep:   {  as:   written  }\n"
      "    multi: this is\n        plain\n";
  const std::string out =
      "# head\n\nroot:\n  name: \"it's\" # trailing\n  other: 'say \"x\"'\n  list:\n    - one\n"
      "    - three: 3\n      four: 4\n\n  flow: { a: 1, b: [x, y], c: {} }\n  text: >-\n"
      "    folded\n      more\n  # tavrel-ignore\n  keep:   {  as:   written  }\n"
      "  multi: this is\n    plain\n";
  EXPECT_EQ(yaml_layout(in), out);
  EXPECT_EQ(yaml_layout(out), out);
}

TEST(YamlPrinter, LongOrCommentedFlowCollectionsBreak) {
  const std::string items = "aaaaaaaaaaaaaaaaaaaa, bbbbbbbbbbbbbbbbbbbbbbbbb, cccccccccccccccccccccccc, ddddddddddddddddddddd";
  EXPECT_EQ(yaml_layout("k: [" + items + "]\n"),
            "k:\n  [\n    aaaaaaaaaaaaaaaaaaaa,\n    bbbbbbbbbbbbbbbbbbbbbbbbb,\n    cccccccccccccccccccccccc,\n"
            "    ddddddddddddddddddddd\n  ]\n");
  EXPECT_EQ(yaml_layout("- [a, # first\n   b]\n"), "- [\n    a, # first\n    b\n  ]\n");
}

}  // namespace
}  // namespace tavrel::formats
