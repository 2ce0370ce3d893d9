/*
 * Checks the formatter for INI, JSON, XML and YAML against exact expected texts, and checks that a
 * second pass changes nothing. Other cases cover keeping the byte-order mark, line endings and
 * trailing line feeds, refusing output above 10 MiB, and the structure comparison between two
 * parses. The Tidy fixture turns each result into a string or "error: " plus the message; TidyText
 * reuses it. yaml_layout calls the YAML printer on its own, without format_text's parse and
 * structure checks. Random block-style YAML and every fixture that parses are then formatted twice
 * to show that the output is stable.
 */
#include "formats/pretty/pretty.h"

#include <gtest/gtest.h>

#include "formats/detail/layouts.h"
#include "i18n/lang.h"

namespace tavrel::formats {
namespace {

// YAML and JSON reading may be missing from a build without the grammars.


class Tidy : public ::testing::Test {
 protected:
  // Error messages are compared as English text.
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  // The tidied text, or "error: {message}".
  static std::string tidy(Format format, std::string_view text) {
    Result<std::string> out = format_text(format, text);
    return out ? *out : "error: " + out.error().text();
  }
  // Formats, then checks that formatting the result again changes nothing.
  static std::string tidy_twice(Format format, std::string_view text) {
    const std::string once = tidy(format, text);
    // The idempotence check is skipped on failure, since an error string is not formatter input.
    if (!once.starts_with("error: ")) {
      EXPECT_EQ(tidy(format, once), once) << "not idempotent for:\n" << text;
    }
    return once;
  }
};

TEST_F(Tidy, IniLines) {
  // "key=value" gains single spaces around '=', and outer blanks go. "k=" becomes "k = " with a
  // trailing space. Spacing inside "[ s ]" stays, comment lines are trimmed, and the value's "; c"
  // comment is kept.
  EXPECT_EQ(tidy_twice(Format::Ini, "  key=value  \nk=\n[ s ]\n\n  # note  \n;c\na =  \"q\" ; c\n"),
            "key = value\nk = \n[ s ]\n\n# note\n;c\na = \"q\" ; c\n");
  // Leading white space that the reader keeps in a value is kept too.
  EXPECT_EQ(tidy_twice(Format::Ini, "k=\xC2\xA0v"), "k = \xC2\xA0v");
  // A line without '=' gets the reader's numbered message instead of being passed through.
  EXPECT_EQ(tidy(Format::Ini, "k v\n"), "error: INI line 1: expected key=value");
}

TEST_F(Tidy, LineEndingsMarkAndTrailingLineFeedsAreRestored) {
  // The 3-byte mark, CRLF endings and all three trailing blank lines survive formatting.
  EXPECT_EQ(tidy_twice(Format::Ini, "\xEF\xBB\xBF" "a=1\r\n\r\nb=2\r\n\r\n\r\n"),
            "\xEF\xBB\xBF" "a = 1\r\n\r\nb = 2\r\n\r\n\r\n");
  // No final line feed is added when the input had none.
  EXPECT_EQ(tidy(Format::Ini, "a=1"), "a = 1");
  EXPECT_EQ(tidy(Format::Ini, ""), "");
  // Input of only line feeds comes back unchanged.
  EXPECT_EQ(tidy(Format::Ini, "\n\n"), "\n\n");
}

TEST_F(Tidy, JsonLayout) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Indent is two spaces per level, empty containers stay {} or [], "[\n]" collapses to "[]", and
  // a scalar root is unchanged.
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
    // A second layout pass on the output checks idempotence.
    Result<std::string> again = detail::layout_json(*out);
    EXPECT_EQ(*again, c.out) << "not idempotent";
  }
}

TEST_F(Tidy, JsonOutputOverTheLimitIsRefused) {
  std::string big = "[";
  // 2,097,152 elements of "1," then a last "1". At five bytes per "  1,\n" line, the elements
  // alone make exactly 10 MiB, and the brackets push the output over the limit.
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
  // Goes straight to the printer, so text that would fail format_text's checks is still laid out
  // here.
  Result<std::string> out = detail::layout_yaml(text);
  return out ? *out : "error: " + out.error().text();
}

TEST(YamlPrinter, BlockLayoutCommentsAndScalars) {
  const std::string in =
      "# head\n\nroot:\n    name:   'it''s'   # trailing\n    other: 'say \"x\"'\n    list:\n    -   one\n"
      "    -     three: 3\n          four: 4\n\n\n    flow: {a: 1,b: [x,y],  c: {}}\n    text: >-\n"
      "        folded\n          more\n    # tavrel-ignore\n    keep:   {  as:   written  }\n"
      "    multi: this is\n        plain\n";
  // Expected: indent moves from 4 to 2 and items under a key are indented. 'it''s' becomes "it's",
  // but 'say "x"' keeps single quotes. Runs of blank lines shrink to one, and flow collections get
  // "{ a: 1 }" spacing. The entry after "# tavrel-ignore" stays as written, and block scalar lines
  // keep their relative indent.
  const std::string out =
      "# head\n\nroot:\n  name: \"it's\" # trailing\n  other: 'say \"x\"'\n  list:\n    - one\n"
      "    - three: 3\n      four: 4\n\n  flow: { a: 1, b: [x, y], c: {} }\n  text: >-\n"
      "    folded\n      more\n  # tavrel-ignore\n  keep:   {  as:   written  }\n"
      "  multi: this is\n    plain\n";
  EXPECT_EQ(yaml_layout(in), out);
  // The expected output formats to itself.
  EXPECT_EQ(yaml_layout(out), out);
}

TEST(YamlPrinter, LongOrCommentedFlowCollectionsBreak) {
  // With "k: [" and "]" the one-line form is over 100 characters. It breaks to one item per line,
  // with the opening bracket on its own line under the key.
  const std::string items = "aaaaaaaaaaaaaaaaaaaa, bbbbbbbbbbbbbbbbbbbbbbbbb, cccccccccccccccccccccccc, ddddddddddddddddddddd";
  EXPECT_EQ(yaml_layout("k: [" + items + "]\n"),
            "k:\n  [\n    aaaaaaaaaaaaaaaaaaaa,\n    bbbbbbbbbbbbbbbbbbbbbbbbb,\n    cccccccccccccccccccccccc,\n"
            "    ddddddddddddddddddddd\n  ]\n");
  // A comment inside a flow sequence forces the break too, since the comment runs to the end of
  // its line.
  EXPECT_EQ(yaml_layout("- [a, # first\n   b]\n"), "- [\n    a, # first\n    b\n  ]\n");
}

}  // namespace
}  // namespace tavrel::formats

namespace tavrel::formats {
namespace {

using TidyText = Tidy;

TEST_F(TidyText, JsonCompactToThreeLines) {
  // The final line feed follows the input: kept when present, not added when absent.
  EXPECT_EQ(tidy_twice(Format::Json, "{\"a\":[]}\n"), "{\n  \"a\": []\n}\n");
  EXPECT_EQ(tidy_twice(Format::Json, "{\"a\":[]}"), "{\n  \"a\": []\n}");
  // The mark and CRLF endings carry over to every line the layout creates.
  EXPECT_EQ(tidy_twice(Format::Json, "\xEF\xBB\xBF{\"a\":1,\r\n\"b\":[true,null]}\r\n"),
            "\xEF\xBB\xBF{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    true,\r\n    null\r\n  ]\r\n}\r\n");
  // A trailing comma is reported with line and column instead of being formatted away.
  EXPECT_EQ(tidy(Format::Json, "{\"a\":1,}"), "error: trailing comma at line 1 column 8");
}

TEST_F(TidyText, XmlLayout) {
  // Children are indented two spaces per level, and no final line feed is added.
  EXPECT_EQ(tidy_twice(Format::Xml, "<a><b>1</b><c/></a>"), "<a>\n  <b>1</b>\n  <c/>\n</a>");
  // Spacing and line breaks inside a start tag stay as written. The declaration, comments and
  // processing instructions each get their own line.
  EXPECT_EQ(tidy_twice(Format::Xml, "<?xml version=\"1.0\"?>  <!-- c --><r  z='1'\n   y=\"2\"><s><t/></s><!--x--><?p d?></r>\n"),
            "<?xml version=\"1.0\"?>\n<!-- c -->\n<r  z='1'\n   y=\"2\">\n  <s>\n    <t/>\n  </s>\n  <!--x-->\n  <?p d?>\n</r>\n");
  // Mixed content, xml:space="preserve" and anything holding CDATA stay as written.
  const std::string kept = "<a>\n<m>text <b/> more</m>\n<p xml:space='preserve'><q/> <q/></p><e>&#32;</e></a>";
  EXPECT_EQ(tidy_twice(Format::Xml, kept),
            "<a>\n  <m>text <b/> more</m>\n  <p xml:space='preserve'><q/> <q/></p>\n  <e>&#32;</e>\n</a>");
  const std::string cdata = "<a><b><c><![CDATA[ <x> ]]></c></b><d/></a>";
  EXPECT_EQ(tidy_twice(Format::Xml, cdata), cdata);
  // A mismatched end tag is reported with line:column.
  EXPECT_EQ(tidy(Format::Xml, "<a><b></a>"), "error: expected 'b' tag, not 'a' at 1:7");
}

TEST_F(TidyText, YamlCommentsFlowAndScalars) {
  // Expected: the directive and "---" stay, with one space before "# doc". Anchors, aliases, the
  // merge key and the tag stay, with flow spacing normalized. 'db' becomes "db", and three blank
  // lines become one. |+ keeps its trailing blank lines. The >2 block shifts left with its key, so
  // the lines keep their relative indentation.
  const std::string in =
      "%YAML 1.2\n---   # doc\nbase: &base\n    host:   'db'\n    port: 5432\nuse:\n    <<: *base\n"
      "    tags: !!set {a, b}\n    list: [ 1,2 ,  [3] ]\n    empty: {   }\n\n\n    # own line\n"
      "    text: |+\n        keep\n\n\n    next: >2\n         lead\n        body\n"
      "    quoted: \"it's \\\"x\\\"\"\n";
  const std::string out =
      "%YAML 1.2\n--- # doc\nbase: &base\n  host: \"db\"\n  port: 5432\nuse:\n  <<: *base\n"
      "  tags: !!set { a, b }\n  list: [1, 2, [3]]\n  empty: {}\n\n  # own line\n"
      "  text: |+\n    keep\n\n\n  next: >2\n       lead\n      body\n"
      "  quoted: \"it's \\\"x\\\"\"\n";
  EXPECT_EQ(tidy_twice(Format::Yaml, in), out);
}

TEST_F(TidyText, YamlSequencesAndIgnoreDirective) {
  const std::string in =
      "items:\n- a\n-   b: 1\n    c: 2\n- - x\n  - y\n-\n# tavrel-ignore\n- {  left:   as,   is  }\n- 'q'  # end\n";
  const std::string out =
      "items:\n  - a\n  - b: 1\n    c: 2\n  - - x\n    - y\n  -\n  # tavrel-ignore\n  - {  left:   as,   is  }\n"
      "  - \"q\" # end\n";
  EXPECT_EQ(tidy_twice(Format::Yaml, in), out);
  // Comment-only and empty documents come back unchanged.
  EXPECT_EQ(tidy_twice(Format::Yaml, "# only a comment\n"), "# only a comment\n");
  EXPECT_EQ(tidy_twice(Format::Yaml, ""), "");
  // Multi-document input is refused as a whole.
  EXPECT_EQ(tidy(Format::Yaml, "a: 1\n---\nb: 2\n"), "error: Edit multi-document YAML files one document at a time");
}

TEST_F(TidyText, YamlOutputOverTheLimitIsRefused) {
  // A long flow sequence deep in blocks breaks into one indented line per item.
  std::string text;
  // Sixty nested keys put "v" at column 120. Once the 100,001 items are broken one per line, each
  // line carries over 120 spaces of indent, so about 200 KB of input grows past 12 million bytes.
  for (int depth = 0; depth < 60; ++depth) text += std::string(2 * depth, ' ') + "k:\n";
  text += std::string(120, ' ') + "v: [";
  for (int i = 0; i < 100000; ++i) text += "a,";
  text += "a]\n";
  EXPECT_EQ(tidy(Format::Yaml, text), "error: Formatted text exceeds the 10 MiB limit; working copy unchanged");
}

TEST_F(TidyText, StructureComparison) {
  // Parses both texts and names the first path whose fields differ, or "(same)".
  auto difference = [](Format format, std::string_view a, std::string_view b) {
    Result<std::vector<Field>> fa = parse(format, a);
    Result<std::vector<Field>> fb = parse(format, b);
    EXPECT_TRUE(fa && fb);
    return detail::first_difference(format, *fa, a, *fb, b).value_or("(same)");
  };
  // Blanks around '=' and a missing final line feed do not count as differences.
  EXPECT_EQ(difference(Format::Ini, "[s]\na = 1\n", "[s]\na=1"), "(same)");
  // The path of the differing field is given as a JSON array of keys.
  EXPECT_EQ(difference(Format::Ini, "[s]\na = 1\n", "[s]\na = 2\n"), "[\"s\",\"a\"]");
  EXPECT_EQ(difference(Format::Ini, "[s]\na = 1\n", "[s]\na = 1\nb = 2\n"), "[\"s\",\"b\"]");
  // Indentation inside YAML scalars may move; their content may not.
  EXPECT_EQ(difference(Format::Yaml, "a:\n    k: |\n        x\n          y\n", "a:\n  k: |\n    x\n      y\n"), "(same)");
  // Relative indentation inside a literal block is content, so losing it is a difference.
  EXPECT_EQ(difference(Format::Yaml, "k: |\n  x\n    y\n", "k: |\n  x\n  y\n"), "[\"k\"]");
  // Trailing blank lines kept by |+ are content as well.
  EXPECT_EQ(difference(Format::Yaml, "k: |+\n  x\n\n\nj: 1\n", "k: |+\n  x\n\nj: 1\n"), "[\"k\"]");
  // A plain multi-line scalar folds, so its continuation indent does not matter.
  EXPECT_EQ(difference(Format::Yaml, "k: a\n      b\n", "k: a\n  b\n"), "(same)");
}

}  // namespace
}  // namespace tavrel::formats

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace tavrel::formats {
namespace {

// Random block-style YAML at a random indentation step, with flow
// collections, every quoting style, anchors, aliases, tags, block scalars,
// comments and blank lines.
class RandomYaml {
 public:
  // rng_ is declared before step_, so it is seeded before pick sets the indentation step to 2, 3
  // or 4.
  explicit RandomYaml(uint32_t seed) : rng_(seed), step_(2 + pick(3)) {}

  std::string document() {
    // Cleared so that one object could produce several documents.
    out_.clear();
    if (pick(4) == 0) out_ += "# top comment\n";
    mapping(0, 0);
    return out_;
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string word() {
    static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "x", "port", "name", "a b"};
    return kWords[pick(std::size(kWords))];
  }
  std::string scalar() {
    switch (pick(9)) {
      case 0: return std::to_string(pick(1000));
      // Doubled single quotes test the escape inside single-quoted scalars.
      case 1: return "'" + word() + "''s'";
      case 2: return "\"" + word() + "\\t\"";
      case 3: return "~";
      case 4: return "true";
      // Anchors are numbered in order of creation; an alias picks one of the numbers used so far.
      case 5: return "&a" + std::to_string(anchors_++) + " " + word();
      case 6: return anchors_ > 0 ? "*a" + std::to_string(pick(anchors_)) : word();
      case 7: return "!!str " + word();
      default: return word();
    }
  }
  std::string flow(int depth) {
    std::string s = pick(2) ? "[" : "{";
    const bool map = s == "{";
    const size_t n = pick(4);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) s += pick(2) ? ", " : ",";
      if (map) s += word() + std::to_string(i) + ": ";
      // Flow collections nest at most three levels deep.
      s += depth < 2 && pick(4) == 0 ? flow(depth + 1) : scalar();
    }
    return s + (map ? "}" : "]");
  }
  void trailer() {
    if (pick(5) == 0) out_ += "  # note";
    out_ += '\n';
    if (pick(6) == 0) out_ += '\n';
  }
  void own_comment(size_t column) {
    if (pick(6) == 0) out_ += std::string(column, ' ') + "# about the next\n";
  }
  // The value after "key:" or "- " for an entry at `column`.
  void value(size_t column, int depth) {
    // From depth 3 only choices 0 to 2 (flow, block scalar, scalar) remain, so block nesting
    // stops.
    const size_t choice = pick(depth < 3 ? 6 : 3);
    if (choice == 0) {
      out_ += ' ' + flow(0);
      trailer();
    } else if (choice == 1) {
      out_ += pick(2) ? " |" : " >-";
      out_ += '\n';
      const std::string pad(column + step_, ' ');
      // The body sits one step right of the entry, and its second line has two extra spaces, so
      // relative indentation is exercised.
      out_ += pad + word() + "\n" + pad + "  " + word() + "\n";
    } else if (choice == 2) {
      out_ += ' ' + scalar();
      trailer();
    } else if (choice == 3 || choice == 4) {
      trailer();
      mapping(column + step_, depth + 1);
    } else {
      trailer();
      // Sequences under a key may sit at the key's column.
      sequence(pick(2) ? column : column + step_, depth + 1);
    }
  }
  void mapping(size_t column, int depth) {
    const size_t n = 1 + pick(4);
    for (size_t i = 0; i < n; ++i) {
      own_comment(column);
      // One key in five is single-quoted. The index suffix keeps keys within one mapping distinct.
      out_ += std::string(column, ' ') + (pick(5) == 0 ? "'" + word() + std::to_string(i) + "'" : word() + std::to_string(i)) + ":";
      value(column, depth);
    }
  }
  void sequence(size_t column, int depth) {
    const size_t n = 1 + pick(3);
    for (size_t i = 0; i < n; ++i) {
      own_comment(column);
      out_ += std::string(column, ' ') + "-";
      value(column, depth);
    }
  }

  std::mt19937 rng_;
  size_t step_;
  size_t anchors_ = 0;
  std::string out_;
};

TEST_F(TidyText, RandomYamlKeepsItsStructureAndIsStable) {
  size_t checked = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const std::string text = RandomYaml(seed).document();
    if (!parse(Format::Yaml, text)) continue;  // an alias before its anchor and the like
    ++checked;
    const std::string once = tidy(Format::Yaml, text);
    ASSERT_FALSE(once.starts_with("error: ")) << once << "\nfor:\n" << text;
    ASSERT_EQ(tidy(Format::Yaml, once), once) << "for:\n" << text;
  }
  // At least half of the 300 seeds must parse, so the check covers a real spread of documents.
  EXPECT_GT(checked, 150u);
}

// Every fixture that parses formats, keeps its structure (format_text
// refuses otherwise) and is stable under a second formatting.
TEST_F(TidyText, FixturesFormatStably) {
  const std::filesystem::path root = std::filesystem::path(TAVREL_SOURCE_DIR) / "tests" / "fixtures";
  // Skips instead of failing when the fixtures directory is absent.
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no fixtures";
  // Recursive, unlike the JSON test; files whose format cannot be inferred from the path, or that
  // do not parse, are passed over.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    Result<Format> format = Format::infer(entry.path());
    if (!format) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    if (!parse(*format, text)) continue;
    const std::string once = tidy(*format, text);
    ASSERT_FALSE(once.starts_with("error: ")) << entry.path() << ": " << once;
    EXPECT_EQ(tidy(*format, once), once) << entry.path();
  }
}

}  // namespace
}  // namespace tavrel::formats
