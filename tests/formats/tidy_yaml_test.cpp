// Tidy formatting of YAML: the printer alone, then through format_text
// (parse, structure comparison), on chosen and on random documents.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "formats/detail/layouts.h"
#include "formats/pretty/pretty.h"
#include "tidy_fixture.h"

namespace tavrel::formats {
namespace {

// The YAML printer alone; format_text adds the parse and structure checks.
std::string yaml_layout(std::string_view text) {
  // Calls the printer without the parse and structure checks of format_text; errors get the same
  // "error: " prefix as the fixture's tidy.
  Result<std::string> out = detail::layout_yaml(text);
  return out ? *out : "error: " + out.error().text();
}

// The input uses four-space steps and the output uses two. 'it''s' becomes double-quoted, but the
// single-quoted text holding double quotes stays as it is. Two blank lines collapse to one, and
// the flow mapping gets spaces. Block scalar and plain continuation lines shift by the same amount
// while keeping their extra indentation. The line after tavrel-ignore keeps its inner spacing.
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

// The one-line form of this sequence is over a hundred characters, so it breaks onto indented
// lines; in the second case a comment inside the brackets forces the break although the collection
// is short.
TEST(YamlPrinter, LongOrCommentedFlowCollectionsBreak) {
  const std::string items = "aaaaaaaaaaaaaaaaaaaa, bbbbbbbbbbbbbbbbbbbbbbbbb, cccccccccccccccccccccccc, ddddddddddddddddddddd";
  EXPECT_EQ(yaml_layout("k: [" + items + "]\n"),
            "k:\n  [\n    aaaaaaaaaaaaaaaaaaaa,\n    bbbbbbbbbbbbbbbbbbbbbbbbb,\n    cccccccccccccccccccccccc,\n"
            "    ddddddddddddddddddddd\n  ]\n");
  EXPECT_EQ(yaml_layout("- [a, # first\n   b]\n"), "- [\n    a, # first\n    b\n  ]\n");
}

// With the explicit indicator >2, the content lines move left by the same two columns as their
// key, so the space that "lead" has beyond the indicated indentation stays content; the |+ scalar
// keeps both trailing blank lines.
TEST_F(Tidy, YamlCommentsFlowAndScalars) {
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

TEST_F(Tidy, YamlSequencesAndIgnoreDirective) {
  const std::string in =
      "items:\n- a\n-   b: 1\n    c: 2\n- - x\n  - y\n-\n# tavrel-ignore\n- {  left:   as,   is  }\n- 'q'  # end\n";
  const std::string out =
      "items:\n  - a\n  - b: 1\n    c: 2\n  - - x\n    - y\n  -\n  # tavrel-ignore\n  - {  left:   as,   is  }\n"
      "  - \"q\" # end\n";
  EXPECT_EQ(tidy_twice(Format::Yaml, in), out);
  EXPECT_EQ(tidy_twice(Format::Yaml, "# only a comment\n"), "# only a comment\n");
  EXPECT_EQ(tidy_twice(Format::Yaml, ""), "");
  EXPECT_EQ(tidy(Format::Yaml, "a: 1\n---\nb: 2\n"), "error: Edit multi-document YAML files one document at a time");
}

TEST_F(Tidy, YamlOutputOverTheLimitIsRefused) {
  // A long flow sequence deep in blocks breaks into one indented line per item.
  std::string text;
  // The key at depth 59 sits at column 118 and v at 120, so each broken-out item line carries more
  // than 120 spaces; 100,001 such lines pass 12 MB while the input stays near 200 KB.
  for (int depth = 0; depth < 60; ++depth) text += std::string(2 * depth, ' ') + "k:\n";
  text += std::string(120, ' ') + "v: [";
  for (int i = 0; i < 100000; ++i) text += "a,";
  text += "a]\n";
  EXPECT_EQ(tidy(Format::Yaml, text), "error: Formatted text exceeds the 10 MiB limit; working copy unchanged");
}

// Random block-style YAML at a random indentation step, with flow
// collections, every quoting style, anchors, aliases, tags, block scalars,
// comments and blank lines.
class RandomYaml {
 public:
  // step_ is 2, 3 or 4; rng_ is declared before step_, so it is seeded before pick draws the step.
  explicit RandomYaml(uint32_t seed) : rng_(seed), step_(2 + pick(3)) {}

  std::string document() {
    out_.clear();
    if (pick(4) == 0) out_ += "# top comment\n";
    mapping(0, 0);
    return out_;
  }

 private:
  // Uniform over 0..n-1; n must be at least 1, which is why the alias case checks anchors_ first.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string word() {
    static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "x", "port", "name", "a b"};
    return kWords[pick(std::size(kWords))];
  }
  // Each anchor gets a new number a0, a1, ..., and an alias picks only a number already handed
  // out, so it names an anchor written earlier in the text.
  std::string scalar() {
    switch (pick(9)) {
      case 0: return std::to_string(pick(1000));
      case 1: return "'" + word() + "''s'";
      case 2: return "\"" + word() + "\\t\"";
      case 3: return "~";
      case 4: return "true";
      case 5: return "&a" + std::to_string(anchors_++) + " " + word();
      case 6: return anchors_ > 0 ? "*a" + std::to_string(pick(anchors_)) : word();
      case 7: return "!!str " + word();
      default: return word();
    }
  }
  // Holds zero to three entries, so empty collections occur; mapping keys carry the entry index
  // and stay distinct, and nesting goes at most two levels below the outer collection.
  std::string flow(int depth) {
    std::string s = pick(2) ? "[" : "{";
    const bool map = s == "{";
    const size_t n = pick(4);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) s += pick(2) ? ", " : ",";
      if (map) s += word() + std::to_string(i) + ": ";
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
    const size_t choice = pick(depth < 3 ? 6 : 3);
    if (choice == 0) {
      out_ += ' ' + flow(0);
      trailer();
    } else if (choice == 1) {
      out_ += pick(2) ? " |" : " >-";
      out_ += '\n';
      const std::string pad(column + step_, ' ');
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
  // One to four keys, each with its index appended so that no two in one mapping are the same;
  // about one in five is single-quoted.
  void mapping(size_t column, int depth) {
    const size_t n = 1 + pick(4);
    for (size_t i = 0; i < n; ++i) {
      own_comment(column);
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

// Generation is deterministic per seed, so a failure printed with its input can be reproduced;
// requiring more than 150 parsed documents keeps the skip for unparsable ones from emptying the
// test.
TEST_F(Tidy, RandomYamlKeepsItsStructureAndIsStable) {
  size_t checked = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const std::string text = RandomYaml(seed).document();
    if (!parse(Format::Yaml, text)) continue;  // an alias before its anchor and the like
    ++checked;
    const std::string once = tidy(Format::Yaml, text);
    ASSERT_FALSE(once.starts_with("error: ")) << once << "\nfor:\n" << text;
    ASSERT_EQ(tidy(Format::Yaml, once), once) << "for:\n" << text;
  }
  EXPECT_GT(checked, 150u);
}

}  // namespace
}  // namespace tavrel::formats
