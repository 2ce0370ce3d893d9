/*
 * Tests the INI reader through parse(Format::Ini, ...): which lines give fields, section and key
 * paths, value spans, quoting and comment rules, error messages with their line numbers, Chinese
 * messages, CR LF input and a last line without a line feed. The fixture sets English before each
 * test; read fails the test with the parser's message and returns the copied fields, while failure
 * returns the error text so expected messages can be compared directly.
 */
#include <gtest/gtest.h>

#include "formats/format.h"
#include "i18n/lang.h"

namespace tavrel::formats {
namespace {

class IniReader : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  // On a parse failure it records the message and returns an empty list, so later size assertions
  // fail without touching a missing result.
  static std::vector<Field> read(std::string_view text) {
    Result<FieldList> fields = parse(Format::Ini, text);
    EXPECT_TRUE(fields) << (fields ? "" : fields.error().text());
    return fields ? fields->copy_all() : std::vector<Field>{};
  }
  // The "(parsed)" marker makes an input that should fail show up as a plain message mismatch.
  static std::string failure(std::string_view text) {
    Result<FieldList> fields = parse(Format::Ini, text);
    return fields ? "(parsed)" : fields.error().text();
  }
};

TEST_F(IniReader, BlankAndCommentLinesGiveNothing) {
  EXPECT_TRUE(read("").empty());
  EXPECT_TRUE(read("\n  \n# c\n; c\n\t\r\n").empty());
}

// A key before any section gets a one-segment path; indentation and a comment after the header are
// allowed. A section is a non-editable container whose span is the whole line, while a key's span
// covers only its value.
TEST_F(IniReader, SectionsAndKeysWithSpans) {
  const std::string text = "top = 1\n  [db]  ; main\n  port = 5432\nname=x\n";
  const std::vector<Field> fields = read(text);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].path, (std::vector<std::string>{"top"}));
  EXPECT_EQ(fields[1].path, (std::vector<std::string>{"db"}));
  EXPECT_EQ(fields[1].kind, Kind::Section);
  EXPECT_TRUE(fields[1].container);
  EXPECT_FALSE(fields[1].editable);
  // A section spans its whole raw line, line feed included.
  EXPECT_EQ(text.substr(fields[1].start, fields[1].end - fields[1].start), "  [db]  ; main\n");
  EXPECT_EQ(fields[2].path, (std::vector<std::string>{"db", "port"}));
  EXPECT_EQ(fields[2].label, "port");
  EXPECT_EQ(text.substr(fields[2].start, fields[2].end - fields[2].start), "5432");
  EXPECT_EQ(fields[3].path, (std::vector<std::string>{"db", "name"}));
  EXPECT_TRUE(fields[3].editable);
  EXPECT_EQ(fields[3].kind, Kind::String);
}

// A comment mark starts a comment only after whitespace, so "#frag" stays in the value; double
// quotes take escapes and keep comment marks, single quotes double an inner quote, quotes inside
// an unquoted value are literal, and trailing whitespace, CR and U+3000 are trimmed. The span of a
// quoted value includes its quotes.
TEST_F(IniReader, ValuesCommentsAndQuotes) {
  struct Case {
    const char* line;
    const char* value;
    const char* span;  // the bytes between start and end
  };
  const Case cases[] = {
      {"path = /srv/x#frag\n", "/srv/x#frag", "/srv/x#frag"},
      {"path = /srv/x #frag\n", "/srv/x", "/srv/x"},
      {"path = /srv/x\t;frag\n", "/srv/x", "/srv/x"},
      {"k =\n", "", ""},
      {"k = # note\n", "", ""},
      {"k = \"a # b\" ; c\n", "a # b", "\"a # b\""},
      {"k = \"a\\\"b\"\n", "a\"b", "\"a\\\"b\""},
      {"k = 'it''s'\n", "it's", "'it''s'"},
      {"k = it''s\n", "it''s", "it''s"},
      {"k = a 'b' c   \n", "a 'b' c", "a 'b' c"},
      {"k = \"\\u00e9\\t\"", "é\t", "\"\\u00e9\\t\""},
      {"k = 'x' ; c\r\n", "x", "'x'"},
      {"k = v\u3000\n", "v", "v"},
  };
  for (const Case& c : cases) {
    const std::vector<Field> fields = read(c.line);
    ASSERT_EQ(fields.size(), 1u) << c.line;
    EXPECT_EQ(fields[0].value, c.value) << c.line;
    EXPECT_EQ(std::string(c.line).substr(fields[0].start, fields[0].end - fields[0].start), c.span) << c.line;
  }
}

// An empty value still has a position: byte 4, right after "k = ".
TEST_F(IniReader, EmptyValueSpanIsEmptyAtTheValueStart) {
  const std::vector<Field> fields = read("k = # note\n");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].start, 4u);
  EXPECT_EQ(fields[0].end, 4u);
}

// Each input stops at one error, lines counted from 1: ':' is no separator, "[a]]" is extra text,
// a top-level key "a" conflicts with a later section [a], an unknown escape is malformed, an
// escaped closing quote leaves the string open, and quotes never continue onto the next line.
TEST_F(IniReader, FailuresInTheirOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"a = 1\nk: v\n", "INI line 2: expected key=value"},
      {"= v\n", "Key name cannot be empty"},
      {"  = \n", "Key name cannot be empty"},
      {"[a] ; comment\n[a]]\n", "INI line 2: unexpected text after the section header"},
      {"[a] b\n", "INI line 1: unexpected text after the section header"},
      {"[ ]\n", "Section name cannot be empty"},
      {"[]x\n", "INI line 1: unexpected text after the section header"},
      {"\n\n[a\n", "INI line 3: section is missing ]"},
      {"[s]\nk=1\nk=2\n", "INI line 3: duplicate key"},
      {"[a]\n[b]\n[a]\n", "INI line 3: duplicate section"},
      {"a = 1\n[a]\n", "INI line 2: duplicate section"},
      {"k = \"abc\" x\n", "INI line 1: malformed quoted string"},
      {"k = \"a\\qb\"\n", "INI line 1: malformed quoted string"},
      {"k = \"abc\n", "INI line 1: unterminated quote"},
      {"k = \"abc\\\"\n", "INI line 1: unterminated quote"},
      {"k = 'abc\nx = y'\n", "INI line 1: unterminated quote"},
      {"k = \"x\\", "INI line 1: unterminated quote"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(failure(text), message) << text;
}

// The same failures produce messages in the language set at the time of parsing.
TEST_F(IniReader, ChineseMessages) {
  i18n::set_current_lang(i18n::Lang::Chinese);
  EXPECT_EQ(failure("x\n"), "INI 第 1 行：需要 key=value");
  EXPECT_EQ(failure("[a]\n[a]\n"), "INI 第 2 行：重複區段");
  EXPECT_EQ(failure("[ ]"), "區段名稱不可空白");
}

// Keys repeat safely across sections and names are case-sensitive, so [A] and K are new: three
// sections plus three keys gives 6.
TEST_F(IniReader, SameKeyInTwoSectionsAndCaseSensitivity) {
  const std::vector<Field> fields = read("[a]\nk=1\n[b]\nk=2\n[A]\nK=3\n");
  EXPECT_EQ(fields.size(), 6u);
}

// The CR is trimmed from values but counted in the section's span, which covers all five bytes of
// its line.
TEST_F(IniReader, CrLfGivesTheSameFieldsAsLf) {
  const std::vector<Field> unix_fields = read("[s]\nk = v ; c\n");
  const std::vector<Field> windows_fields = read("[s]\r\nk = v ; c\r\n");
  ASSERT_EQ(unix_fields.size(), windows_fields.size());
  EXPECT_EQ(windows_fields[1].value, unix_fields[1].value);
  EXPECT_EQ(windows_fields[0].end - windows_fields[0].start, 5u);  // "[s]\r\n"
}

// The final line ends at the end of the text, so its value is still read.
TEST_F(IniReader, LastLineWithoutLineFeed) {
  const std::vector<Field> fields = read("[s]\nk = v");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].value, "v");
}

}  // namespace
}  // namespace tavrel::formats
