/*
 * Unit tests for the format model, run with English set before each test because the current
 * language is global state that one test switches to Chinese. They cover extension inference and
 * name lookup for the four formats, the localised unsupported-extension message, field ids as
 * compact JSON arrays, secret detection on paths, unquoting, the document size limit, byte order
 * mark offsets, and the compact FieldList that stores paths through parent links.
 */
#include "formats/format.h"

#include <gtest/gtest.h>

#include "i18n/lang.h"

namespace tavrel::formats {
namespace {

class FormatModel : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }
};

// The English failure text shared by infer and from_name whenever no format matches.
constexpr const char* kUnsupported = "Unsupported extension; choose YAML, JSON, XML or INI";

// Only the last dot counts ("a.tar.json" is JSON) and case is ignored ("settings.YML"); a bare
// ".json", a trailing dot, "dir/..", a non-UTF-8 byte and the empty name all fail with the same
// message.
TEST_F(FormatModel, InferTakesTheLastExtensionOfTheName) {
  const std::pair<const char*, std::optional<Format::Value>> cases[] = {
      {"settings.YML", Format::Yaml}, {"a.tar.json", Format::Json}, {"/x/y/pom.Xml", Format::Xml},
      {"php.ini", Format::Ini},       {"c.yaml", Format::Yaml},     {".json", std::nullopt},
      {"config", std::nullopt},       {"config.", std::nullopt},    {"notes.txt", std::nullopt},
      {"dir/..", std::nullopt},       {"a.\xFF", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    Result<Format> got = Format::infer(name);
    if (expected) {
      ASSERT_TRUE(got) << name;
      EXPECT_EQ(*got, *expected) << name;
    } else {
      ASSERT_FALSE(got) << name;
      EXPECT_EQ(got.error().text(), kUnsupported);
    }
  }
}

// Surrounding whitespace is trimmed, including tab and the ideographic space U+3000, case is
// ignored, "yml" is accepted, and even a file name like "x.xml" resolves; name() gives the
// upper-case form.
TEST_F(FormatModel, FromNameTrimsAndLowerCases) {
  EXPECT_EQ(*Format::from_name(" Ini "), Format::Ini);
  EXPECT_EQ(*Format::from_name("YAML"), Format::Yaml);
  EXPECT_EQ(*Format::from_name("\u3000yml\t"), Format::Yaml);
  EXPECT_EQ(*Format::from_name("Json"), Format::Json);
  EXPECT_EQ(*Format::from_name("x.xml"), Format::Xml);
  EXPECT_EQ(Format::from_name("toml").error().text(), kUnsupported);
  EXPECT_EQ(Format::from_name("text").error().text(), kUnsupported);
  EXPECT_EQ(Format(Format::Ini).name(), "INI");
}

TEST_F(FormatModel, UnsupportedExtensionMessageFollowsTheLanguage) {
  i18n::set_current_lang(i18n::Lang::Chinese);
  EXPECT_EQ(Format::infer("a.txt").error().text(), "不支援的副檔名；請選 YAML、JSON、XML 或 INI");
}

TEST_F(FormatModel, FieldIdIsACompactJsonArray) {
  Field field;
  EXPECT_EQ(field.id(), "[]");
  field.path = {"server", "port"};
  EXPECT_EQ(field.id(), R"(["server","port"])");
  field.path = {"a\"b", "c\\d", "tab\there", "\x01", "中文"};
  EXPECT_EQ(field.id(), R"(["a\"b","c\\d","tab\there","\u0001","中文"])");
}

// Matching ignores case and finds the secret word inside a segment ("auth_token", "ApiKey"), yet
// "api_key" is not sensitive; make_field derives the same flag as is_sensitive_path.
TEST_F(FormatModel, SensitiveWhenAnySegmentNamesASecret) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"Database", "Password"}, true}, {{"auth_token"}, true}, {{"api_key"}, false}, {{"ApiKey"}, true},
      {{"Secrets", "name"}, true},      {{"user"}, false},      {{"PASSWORD"}, true}, {{}, false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(is_sensitive_path(path), expected);
    EXPECT_EQ(make_field(path, "", Kind::String, 0, 0, false, true).sensitive, expected);
  }
}

// Single-quoted text doubles an inner quote, double-quoted text takes backslash escapes with an
// unknown escape kept literally, and text without a surrounding pair of quotes comes back
// unchanged ("it's", "word").
TEST_F(FormatModel, Unquote) {
  const std::pair<const char*, const char*> cases[] = {
      {"'it''s'", "it's"},
      {"''x''", "x"},
      {"'''", ""},
      {R"("a\tb")", "a\tb"},
      {R"("bad \q")", "bad \\q"},
      {R"(""x"")", "x"},
      {R"("\u00e9")", "é"},
      {"word", "word"},
      {"", ""},
      {"it's", "it's"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unquote(in), out) << in;
}

TEST_F(FormatModel, ParseEnforcesTheSizeLimitBeforeReading) {
  // Exactly kMaxDocumentBytes long: two bytes for "a=" plus limit minus two x's, giving one key.
  const std::string limit = "a=" + std::string(kMaxDocumentBytes - 2, 'x');
  Result<FieldList> exact = parse(Format::Ini, limit);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 1u);
  // One byte more fails with the limit message even though the reader would also object.
  Result<FieldList> over = parse(Format::Ini, limit + "[");
  // The trailing "[" would also fail as an unclosed section, so this shows the size check runs
  // first.
  EXPECT_EQ(over.error().text(), "Document exceeds the 10 MiB limit; split it or use another tool");
}

// The three-byte UTF-8 byte order mark is skipped for parsing, but spans still index the original
// text, so every start and end moves by 3 while values stay equal.
TEST_F(FormatModel, ByteOrderMarkShiftsEverySpan) {
  const std::string text = "[s]\nk = v\n";
  Result<FieldList> plain = parse(Format::Ini, text);
  Result<FieldList> marked = parse(Format::Ini, "\xEF\xBB\xBF" + text);
  ASSERT_TRUE(plain && marked);
  ASSERT_EQ(plain->size(), marked->size());
  for (size_t i = 0; i < plain->size(); ++i) {
    EXPECT_EQ((*marked)[i].start(), (*plain)[i].start() + 3);
    EXPECT_EQ((*marked)[i].end(), (*plain)[i].end() + 3);
    EXPECT_EQ((*marked)[i].value(), (*plain)[i].value());
  }
}

// The compact list gives back exactly what was put in: paths through parent
// links, names interned once (the same name under different parents stays
// apart), array positions written "[i]", values from the shared arena.
TEST_F(FormatModel, FieldListKeepsPathsValuesAndFlags) {
  FieldList list;
  // add returns the new entry's index, which later calls pass as the parent; indices follow
  // insertion order, 0 through 5 here.
  const uint32_t db = list.add(FieldList::kNone, "db", "", Kind::Object, 0, 40, true, false, false);
  const uint32_t hosts = list.add(db, "hosts", "", Kind::Array, 5, 30, true, false, false);
  // add_at adds an array element by position, which becomes the "[0]" segment.
  list.add_at(hosts, 0, "a.example", Kind::String, 10, 19, false, true, false);
  list.add_at(hosts, 1, "b.example", Kind::String, 20, 29, false, true, false);
  list.add(db, "password", "hunter2", Kind::String, 31, 38, false, true, true);
  list.add(FieldList::kNone, "hosts", "3", Kind::Number, 41, 42, false, true, false);

  const std::vector<Field> expected = {
      make_field({"db"}, "", Kind::Object, 0, 40, true, false),
      make_field({"db", "hosts"}, "", Kind::Array, 5, 30, true, false),
      make_field({"db", "hosts", "[0]"}, "a.example", Kind::String, 10, 19, false, true),
      make_field({"db", "hosts", "[1]"}, "b.example", Kind::String, 20, 29, false, true),
      make_field({"db", "password"}, "hunter2", Kind::String, 31, 38, false, true),
      make_field({"hosts"}, "3", Kind::Number, 41, 42, false, true),
  };
  EXPECT_EQ(list.copy_all(), expected);
  EXPECT_EQ(list[3].id(), R"(["db","hosts","[1]"])");
  // Depth counts path segments: db, hosts, [1] gives 3.
  EXPECT_EQ(list[3].depth(), 3u);
  EXPECT_EQ(list[3].parent(), hosts);

  // find walks down by segment and stops at the first miss.
  const std::pair<std::vector<std::string>, uint32_t> finds[] = {
      {{"db", "hosts", "[1]"}, 3},
      {{"hosts"}, 5},
      {{"db", "password"}, 4},
      {{"db", "hosts", "[2]"}, FieldList::kNone},
      {{"hosts", "[0]"}, FieldList::kNone},
      {{}, FieldList::kNone},
      {{"db", "x", "y"}, FieldList::kNone},
  };
  // {"hosts"} finds the top-level entry 5, not db's child 1; {"hosts","[0]"} misses because
  // top-level hosts has no children, and an empty path finds nothing.
  for (const auto& [path, index] : finds) EXPECT_EQ(list.find(path), index) << path_id(path);

  // A copy compares equal until shift moves its spans: start 2 becomes 5.
  FieldList shifted;
  shifted.add(FieldList::kNone, "k", "v", Kind::String, 2, 3, false, true, false);
  FieldList same = shifted;
  EXPECT_TRUE(shifted == same);
  shifted.shift(3);
  EXPECT_EQ(shifted[0].start(), 5u);
  EXPECT_FALSE(shifted == same);
}

}  // namespace
}  // namespace tavrel::formats
