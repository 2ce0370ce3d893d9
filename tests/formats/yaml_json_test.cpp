// The YAML and JSON readers, through parse: fields, kinds and spans, the
// refusals, the syntax-error position, depth limits, and two faults of the
// tree-sitter dependencies (16-bit scanner counters, deep nesting crash).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/format.h"
#include "i18n/lang.h"

namespace tavrel::formats {
namespace {

class YamlJson : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }
};

// One field per line: id, kind, value, span and the flags that are set.
std::string render(const FieldList& fields) {
  std::string out;
  for (const Field& f : fields.copy_all()) {
    out += f.id() + " " + std::string(kind_name(f.kind)) + " '" + f.value + "' " + std::to_string(f.start) + ".." + std::to_string(f.end);
    if (f.container) out += " container";
    if (f.editable) out += " editable";
    if (f.sensitive) out += " sensitive";
    out += "\n";
  }
  return out;
}

// The rendered fields, or "error: " and the message.
std::string read(Format format, std::string_view text) {
  Result<FieldList> fields = parse(format, text);
  if (!fields) return "error: " + fields.error().text();
  return render(*fields);
}

struct Case {
  std::string text;  // a std::string so that a NUL byte can be part of it
  std::string expected;
};

void expect_cases(Format format, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(read(format, c.text), c.expected) << "input: " << c.text;
  }
}

TEST_F(YamlJson, YamlFieldsKindsAndSpans) {
  expect_cases(Format::Yaml, {
      {"", ""},
      {"# only\n# comments\n", ""},
      {"port: 80", "[\"port\"] number '80' 6..8 editable\n"},
      {"port: !!str 80", "[\"port\"] number '80' 12..14\n"},
      // A tag or anchor on a sequence item's node keeps the scalar out of structure edits too.
      {"- !!str 80\n- &a x\n- y\n", "[\"[0]\"] number '80' 8..10\n[\"[1]\"] string 'x' 16..17\n"
                                   "[\"[2]\"] string 'y' 20..21 editable\n"},
      {"a: &x 1\nb: *x\n", "[\"a\"] number '1' 6..7\n[\"b\"] alias '*x' 11..13\n"},
      {"key:", "[\"key\"] null 'null' 4..4\n"},
      {"key:\nnext: ~\n", "[\"key\"] null 'null' 4..4\n[\"next\"] null '~' 11..12 editable\n"},
      {"a: \"x\\ty\"", "[\"a\"] string 'x\ty' 3..9 editable\n"},
      {"a: 'it''s'", "[\"a\"] string 'it's' 3..10 editable\n"},
      {"a: \"\\x41\"", "[\"a\"] string '\\x41' 3..9 editable\n"},  // not a JSON escape: quotes dropped only
      {"just text", "[\"$\"] string 'just text' 0..9 editable\n"},
      {"---\na: 1\n", "[\"a\"] number '1' 7..8 editable\n"},
      {"%YAML 1.2\n---\na: 1\n", "[\"a\"] number '1' 17..18 editable\n"},
      {"items:\n  - a\n  # between\n  - b\n",
       "[\"items\"] array '' 9..31 container\n[\"items\",\"[0]\"] string 'a' 11..12 editable\n"
       "[\"items\",\"[1]\"] string 'b' 29..30 editable\n"},
      {"m: {b: [1, true, null, 1.5, 2001-12-14]}",
       "[\"m\"] object '' 3..40 container\n[\"m\",\"b\"] array '' 7..39 container\n"
       "[\"m\",\"b\",\"[0]\"] number '1' 8..9 editable\n[\"m\",\"b\",\"[1]\"] boolean 'true' 11..15 editable\n"
       "[\"m\",\"b\",\"[2]\"] null 'null' 17..21 editable\n[\"m\",\"b\",\"[3]\"] number '1.5' 23..26 editable\n"
       "[\"m\",\"b\",\"[4]\"] string '2001-12-14' 28..38 editable\n"},
      {"text: |\n  line\n", "[\"text\"] block '|\n  line\n' 6..15\n"},
      {"? a\n", "[\"a\"] null 'null' 3..3\n"},
      {"Secrets:\n  user: x\n", "[\"Secrets\"] object '' 11..19 container sensitive\n"
                                "[\"Secrets\",\"user\"] string 'x' 17..18 editable sensitive\n"},
      {"api_key: 1\nAUTH_TOKEN: 2\n", "[\"api_key\"] number '1' 9..10 editable\n"
                                      "[\"AUTH_TOKEN\"] number '2' 23..24 editable sensitive\n"},
  });
}

TEST_F(YamlJson, YamlRefusals) {
  expect_cases(Format::Yaml, {
      {"a: 1\n---\nb: 2\n", "error: Edit multi-document YAML files one document at a time"},
      {"[a, b]: 1\n", "error: Complex YAML keys must be edited in source mode"},
      {"? [a]\n: 1\n", "error: Complex YAML keys must be edited in source mode"},
      {"a: 1\n\"a\": 2\n", "error: Line 2: duplicate key a"},
      {"m:\n  'k': 1\n  x: 2\n  k: 3\n", "error: Line 4: duplicate key k"},
      // The same key in different mappings is fine.
      {"a: {k: 1}\nb: {k: 2}\n", "[\"a\"] object '' 3..9 container\n[\"a\",\"k\"] number '1' 7..8 editable\n"
                                 "[\"b\"] object '' 13..19 container\n[\"b\",\"k\"] number '2' 17..18 editable\n"},
  });
}

TEST_F(YamlJson, JsonFieldsAndRefusals) {
  expect_cases(Format::Json, {
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"[1,]", "error: trailing comma at line 1 column 4"},
      {"{\"a\": 1e+5}", "[\"a\"] number '1e+5' 6..10 editable\n"},
      {"1E+2", "[\"$\"] number '1E+2' 0..4 editable\n"},
      {"\"s\\u00e9\"", "[\"$\"] string 's\xC3\xA9' 0..9 editable\n"},
      // A "+" after an "e" inside a string is text, not an exponent.
      {"{\"e+\": \"1e+5\"}", "[\"e+\"] string '1e+5' 7..13 editable\n"},
      {"{\"a\": [1, {\"b\": null}], \"c\": true, \"d\": {}}",
       "[\"a\"] array '' 6..22 container\n[\"a\",\"[0]\"] number '1' 7..8 editable\n"
       "[\"a\",\"[1]\"] object '' 10..21 container\n[\"a\",\"[1]\",\"b\"] null 'null' 16..20 editable\n"
       "[\"c\"] boolean 'true' 29..33 editable\n[\"d\"] object '' 40..42 container\n"},
      {"{\"a\": 1, \"a\": 2}", "error: Line 1: duplicate key a"},
      // Keys compare after decoding.
      {"{\"ab\": 1,\n \"\\u0061b\": 2}", "error: Line 2: duplicate key ab"},
      {"{\"password\": \"x\"}", "[\"password\"] string 'x' 13..16 editable sensitive\n"},
  });
}

TEST_F(YamlJson, SyntaxErrorWhereTheTextStopsMatching) {
  expect_cases(Format::Yaml, {
      // The first error node is the place when it is small.
      {"a: 1\nb: [x, y\nc: 2\n", "error: YAML line 2, column 4: syntax error"},
      {"a: 1\nb:\n  - x\n  y: 2\n", "error: YAML line 3, column 3: syntax error"},
      {"a:\n  - x\n  y: 2\n", "error: YAML line 2, column 3: syntax error"},
      // An error node over the whole text, or over lines before the fault:
      // the first token after it ("at 1:1" before).
      {"a: 1\nb: ]\n", "error: YAML line 2, column 4: syntax error"},
      {"a: !!str !!int 1\n", "error: YAML line 1, column 10: syntax error"},
      {"a:\n    b: 1\n  c: 2\n", "error: YAML line 3, column 3: syntax error"},
      {"items:\n  - a\n  - b\n  c: 1\n", "error: YAML line 4, column 3: syntax error"},
      {"-a\n- - b\n  c: 1\n", "error: YAML line 3, column 4: syntax error"},
      // Text skipped by tree-sitter: its first token.
      {"a: |\n     \n  x\n", "error: YAML line 3, column 3: syntax error"},
      // A quote that never closes: the end of the text; one that closes much
      // later: the token after that quote.
      {"a: \"abc\nb: 2\n", "error: YAML line 3, column 1: syntax error"},
      {"a: 'abc\nb: 2\n", "error: YAML line 3, column 1: syntax error"},
      {"a: {u: \"x}\nb: 1\nc: {u: \"y\"}\n", "error: YAML line 3, column 9: syntax error"},
      // Columns count bytes: two-byte and three-byte characters before the error.
      {"\xC3\xA9: 1\n\xC3\xBC: [x, y\nc: 2\n", "error: YAML line 2, column 5: syntax error"},
      {"名前: 1\nキー: [x, y\nc: 2\n", "error: YAML line 2, column 9: syntax error"},
  });
}

// Every invalid fixture is refused as a syntax error (bench/yaml_error_marks.sh
// compares their positions with PyYAML's).
TEST_F(YamlJson, InvalidFixturesAreSyntaxErrors) {
  const std::filesystem::path dir = std::filesystem::path(TAVREL_SOURCE_DIR) / "tests/formats/yaml_invalid";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string result = read(Format::Yaml, text);
    EXPECT_TRUE(result.starts_with("error: YAML line ") && result.ends_with(": syntax error"))
        << entry.path().filename() << ": " << result.substr(0, 200);
    ++count;
  }
  EXPECT_GE(count, 60u);
}

TEST_F(YamlJson, SyntaxErrorInChinese) {
  i18n::set_current_lang(i18n::Lang::Chinese);
  EXPECT_EQ(read(Format::Yaml, "a: 1\nb: [x, y\nc: 2\n"), "error: YAML 第 2 行，第 4 欄：語法錯誤");
  EXPECT_EQ(read(Format::Yaml, "a: 1\na: 2\n"), "error: 第 2 行：重複鍵 a");
}

// A pair alone in a flow sequence was one editable string holding the pair's
// text (with a stray quote in the second case); an edit replaced the pair.
TEST_F(YamlJson, FlowPairInAFlowSequenceIsAOneEntryMapping) {
  expect_cases(Format::Yaml, {
      {"- [ YAML : separate ]\n- [ \"JSON like\":adjacent ]\n",
       "[\"[0]\"] array '' 2..21 container\n[\"[0]\",\"[0]\"] object '' 4..19 container\n"
       "[\"[0]\",\"[0]\",\"YAML\"] string 'separate' 11..19 editable\n"
       "[\"[1]\"] array '' 24..48 container\n[\"[1]\",\"[0]\"] object '' 26..46 container\n"
       "[\"[1]\",\"[0]\",\"JSON like\"] string 'adjacent' 38..46 editable\n"},
      {"[a, b: 1, ? c : d, e:]",
       "[\"[0]\"] string 'a' 1..2 editable\n[\"[1]\"] object '' 4..8 container\n"
       "[\"[1]\",\"b\"] number '1' 7..8 editable\n[\"[2]\"] object '' 10..17 container\n"
       "[\"[2]\",\"c\"] string 'd' 16..17 editable\n[\"[3]\"] object '' 19..21 container\n"
       "[\"[3]\",\"e\"] null 'null' 21..21\n"},
      {"[ [x]: y ]", "error: Complex YAML keys must be edited in source mode"},
      {"[ {x: 1}: y ]", "error: Complex YAML keys must be edited in source mode"},
  });
}

// "-" with nothing after it was the string "-".
TEST_F(YamlJson, EmptyBlockSequenceItemIsNull) {
  expect_cases(Format::Yaml, {
      {"-\n", "[\"[0]\"] null 'null' 1..1\n"},
      {"a:\n  - b\n  -\n  -   # note\n  - &x\n",
       "[\"a\"] array '' 5..33 container\n[\"a\",\"[0]\"] string 'b' 7..8 editable\n"
       "[\"a\",\"[1]\"] null 'null' 12..12\n[\"a\",\"[2]\"] null 'null' 16..16\n"
       "[\"a\",\"[3]\"] string '&x' 30..32\n"},
  });
}

// Invalid YAML that was read as valid: tabs as indentation, a repeated %YAML
// directive, a block scalar whose leading empty lines are deeper than its
// first content line. Valid neighbours of each stay valid.
TEST_F(YamlJson, InvalidYamlThatOtherToolsRefuse) {
  const std::string ok = "[\"a\"]";
  for (const Case& c : std::vector<Case>{
           // Tabs in the indentation of block collections, reported at the tab.
           {"- x\n\t- y\n", "YAML line 2, column 1"},
           {"a: b\n\tc\n", "YAML line 2, column 1"},
           {"a:\n  - x\n  \t- y\n", "YAML line 3, column 3"},
           {"a:\n  b: c\n  \td\n", "YAML line 3, column 3"},
           {"k: 1\na:\n  b\n\tc\n", "YAML line 4, column 1"},
           // Tabs that are allowed: separation, deeper continuation, blank or
           // comment lines, scalar text, flow collections.
           {"a:\t1\n", ""},
           {"a:\n \tb\n", ""},
           {"a:\n  b: c\n    \td\n", ""},
           {"a: 1\n\t\n\t# c\nb: 2\n", ""},
           {"a: |\n  x\n  \ty\n", ""},
           {"a: {b: 1,\n  \tc: 2}\n", ""},
           {"a:\n  - b\n  -\tc\n", ""},
           // One %YAML directive per document, reported at the second.
           {"%YAML 1.2\n%YAML 1.2\n---\na: 1\n", "YAML line 2, column 1"},
           {"%YAML 1.2\n%TAG ! tag:x,2000:\n%YAML 1.1\n---\na: 1\n", "YAML line 3, column 1"},
           {"%YAML 1.2\n---\na: 1\n", ""},
           // Leading empty lines deeper than the first content line, reported there.
           {"a: >\n\n     \n   x\n", "YAML line 4, column 4"},
           {"a:\n  - >-\n\n        \n      x\n", "YAML line 5, column 7"},
           {"a: |\r\n\r\n    \r\n  x\r\n", "YAML line 4, column 3"},
           {"a: |\n  \n  x\n", ""},
           {"a: |2\n     \n  x\n", ""},
           {"a: |\n\n  x\n      \n  y\n", ""},
       }) {
    const std::string result = read(Format::Yaml, c.text);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.starts_with(ok)) << "input: " << c.text << "\n" << result;
    } else {
      EXPECT_EQ(result, "error: " + c.expected + ": syntax error") << "input: " << c.text;
    }
  }
}

// tree-sitter reads only up to a NUL byte: the rest of the text vanished
// from the fields, and a tidy followed by a save dropped it from the file.
TEST_F(YamlJson, YamlNulByteIsASyntaxErrorWhereItStands) {
  using namespace std::string_literals;
  expect_cases(Format::Yaml, {
      {"\0"s, "error: YAML line 1, column 1: syntax error"},
      {"a: 1\0b: 2\n"s, "error: YAML line 1, column 5: syntax error"},
      {"a: 1\nb: x\0y\n"s, "error: YAML line 2, column 5: syntax error"},
      {"a: 1\n# note\0\nb: 2\n"s, "error: YAML line 2, column 7: syntax error"},
      {"a: \"x\0\"\n"s, "error: YAML line 1, column 6: syntax error"},
      {"a: |\n  x\n\n  \0\n"s, "error: YAML line 4, column 3: syntax error"},
  });
}

std::string nested(const std::string& open, const std::string& inner, const std::string& close, int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST_F(YamlJson, DepthLimits) {
  // JSON: the strict check allows 127 nested containers.
  Result<FieldList> json127 = parse(Format::Json, nested("[", "1", "]", 127));
  ASSERT_TRUE(json127) << json127.error().text();
  EXPECT_EQ(json127->copy_all().back().path.size(), 127u);
  EXPECT_EQ(read(Format::Json, nested("[", "1", "]", 128)), "error: recursion limit exceeded at line 1 column 128");

  // YAML: a path may have 128 segments.
  Result<FieldList> yaml128 = parse(Format::Yaml, nested("[", "1", "]", 128));
  ASSERT_TRUE(yaml128) << yaml128.error().text();
  EXPECT_EQ(yaml128->copy_all().back().path.size(), 128u);
  EXPECT_EQ(read(Format::Yaml, nested("[", "1", "]", 129)), "error: Structure is deeper than 128 levels");
  std::string block;
  for (int i = 0; i < 130; ++i) block += std::string(i, ' ') + "k:\n";
  EXPECT_EQ(read(Format::Yaml, block), "error: Structure is deeper than 128 levels");
}

// The published YAML scanner kept rows and columns in 16 bits: past line 32,767
// every document failed at 1:1.
TEST_F(YamlJson, LongDocumentsAndLinesKeepTheirPositions) {
  std::string lines;
  for (int i = 0; i < 40000; ++i) lines += "k" + std::to_string(i) + ":\n  - " + std::to_string(i) + "\n";
  Result<FieldList> fields = parse(Format::Yaml, lines);
  ASSERT_TRUE(fields) << fields.error().text();
  ASSERT_EQ(fields->size(), 80000u);
  const Field last = fields->copy_all().back();
  EXPECT_EQ(last.id(), "[\"k39999\",\"[0]\"]");
  EXPECT_EQ(last.value, "39999");
  EXPECT_EQ(last.end, lines.size() - 1);
  EXPECT_EQ(read(Format::Yaml, lines + "x: [a, b\ny: 2\n"), "error: YAML line 80001, column 4: syntax error");

  // Keys that end past column 32,767 were a syntax error at 1:1.
  const std::string wide(40000, 'x');
  const std::string text = "a:\n  " + wide + ": 1\n  b:\n    - 2\n\"" + wide + "\": [" + wide + ", 3]\n";
  Result<FieldList> wide_fields = parse(Format::Yaml, text);
  ASSERT_TRUE(wide_fields) << wide_fields.error().text();
  const std::string id = "\"" + wide + "\"";
  EXPECT_EQ(render(*wide_fields),
            "[\"a\"] object '' 5..40021 container\n"
            "[\"a\"," + id + "] number '1' 40007..40008 editable\n"
            "[\"a\",\"b\"] array '' 40018..40021 container\n"
            "[\"a\",\"b\",\"[0]\"] number '2' 40020..40021 editable\n"
            "[" + id + "] array '' 80026..120031 container\n"
            "[" + id + ",\"[0]\"] string '" + wide + "' 80027..120027 editable\n"
            "[" + id + ",\"[1]\"] number '3' 120029..120030 editable\n");
}

// The tree-sitter runtime crashes once about 65,535 collections are open at
// once; both readers must refuse such input cleanly before it gets there.
TEST_F(YamlJson, DeepNestingIsRefusedWithoutCrashing) {
  const std::string json_message = "error: recursion limit exceeded at line 1 column 128";
  EXPECT_EQ(read(Format::Json, std::string(100000, '[')), json_message);
  EXPECT_EQ(read(Format::Json, std::string(100000, '{')), "error: key must be a string at line 1 column 2");
  const std::string yaml_message = "error: Structure is deeper than 128 levels";
  std::string dashes;
  for (int i = 0; i < 100000; ++i) dashes += "- ";
  for (const std::string& text : {std::string(100000, '['), std::string(100000, '{'), "a: " + std::string(100000, '['),
                                  "a: |\n" + std::string(100000, '['), dashes + "x", "# " + std::string(100000, '[')}) {
    EXPECT_EQ(read(Format::Yaml, text), yaml_message) << text.substr(0, 8);
  }
}

// The guard before YAML parsing counts only brackets that can open collections.
TEST_F(YamlJson, NestingGuardLeavesOrdinaryTextAlone) {
  std::string text = "script: |\n";
  for (int i = 0; i < 3000; ++i) text += "  if (x) {\n    f(a[i], \"}\");\n  }\n";
  text += "  [ unclosed, { too\n";
  text += "items:\n";
  for (int i = 0; i < 3000; ++i) {
    text += "  - {re: \"^[a-z\", alt: '[[', plain: x}  # [{ unclosed\n";
    text += "  - note: see [1 and {2\n";
  }
  Result<FieldList> fields = parse(Format::Yaml, text);
  ASSERT_TRUE(fields) << fields.error().text();
  EXPECT_EQ(fields->size(), 2u + 3000 * 6);
}

}  // namespace
}  // namespace tavrel::formats
