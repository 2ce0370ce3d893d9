#include "diff/changed_spans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::diff {
namespace {

using Lines = std::vector<std::string>;
using Spans = std::vector<std::vector<CharRange>>;

TEST(ChangedSpans, Cases) {
  struct Case {
    const char* name;
    Lines old_lines, new_lines;
    Spans expected;
  };
  const Case cases[] = {
      {"identical", {"a", "b"}, {"a", "b"}, {{}, {}}},
      {"inserted digit", {"timeout: 5"}, {"timeout: 50"}, {{{10, 11}}}},
      {"only a deletion", {"abc"}, {"ac"}, {{}}},
      {"characters, not bytes", {"h\xC3\xA9llo"}, {"hallo"}, {{{1, 2}}}},
      {"inserted empty last line", {"a", "b"}, {"a", "b", ""}, {{}, {}, {{0, 0}}}},
      {"one old line, three new", {"key: 1"}, {"key: 2", "x", "yz"}, {{{5, 6}}, {{0, 1}}, {{0, 2}}}},
      {"two separate insertions", {"abcd"}, {"aXbcYd"}, {{{1, 2}, {4, 5}}}},
      {"touching insertions merge", {"ad"}, {"aXYd"}, {{{1, 3}}}},
      {"changed combining cluster", {"e\xCC\x81x"}, {"e\xCC\x82x"}, {{{0, 2}}}},
      {"deleted line marks nothing", {"a", "gone", "b"}, {"a", "b"}, {{}, {}}},
      {"into an empty document", {}, {"", "\xE4\xB8\xAD"}, {{{0, 0}}, {{0, 1}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(changed_spans(c.old_lines, c.new_lines), c.expected) << c.name;
}

TEST(ChangedSpans, LongLinePairsAreMarkedWhole) {
  std::string old_line(20000, 'a');
  std::string new_line = old_line;
  new_line[10000] = 'b';
  EXPECT_EQ(changed_spans(Lines{old_line}, Lines{new_line}), (Spans{{{0, 20000}}}));

  // At the limit (together 16,384 bytes) the clusters are still compared.
  old_line.assign(8192, 'a');
  new_line = old_line;
  new_line[5] = 'b';
  EXPECT_EQ(changed_spans(Lines{old_line}, Lines{new_line}), (Spans{{{5, 6}}}));
}

TEST(ChangedSpans, ExhaustedBudgetMarksMoreButStaysWithinLines) {
  // A repeated line inserted near the top and one deleted near the bottom:
  // the minimal result marks one line, the coarse one replaces the whole
  // middle and compares shifted lines pairwise.
  Lines old_lines, new_lines;
  for (int i = 0; i < 50; ++i) old_lines.push_back("value " + std::to_string(i % 5));
  new_lines = old_lines;
  new_lines.insert(new_lines.begin() + 10, "value 2");
  new_lines.erase(new_lines.begin() + 41);
  const Spans fine = changed_spans(old_lines, new_lines, Budget::unlimited());
  const Spans coarse = changed_spans(old_lines, new_lines, Budget([] { return true; }));
  ASSERT_EQ(coarse.size(), new_lines.size());
  size_t fine_lines = 0, coarse_lines = 0;
  for (size_t i = 0; i < new_lines.size(); ++i) {
    fine_lines += !fine[i].empty();
    coarse_lines += !coarse[i].empty();
    for (const CharRange& r : coarse[i]) EXPECT_LE(r.end, new_lines[i].size());
    // Every line marked by the minimal result is marked by the coarse one too.
    if (!fine[i].empty()) {
      EXPECT_FALSE(coarse[i].empty()) << i;
    }
  }
  EXPECT_EQ(fine_lines, 1u);
  EXPECT_GT(coarse_lines, fine_lines);
}

}  // namespace
}  // namespace tavrel::diff
