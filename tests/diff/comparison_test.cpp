#include "diff/comparison.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/digest.h"
#include "i18n/lang.h"

namespace tavrel::diff {
namespace {

using std::nullopt;

class ComparisonTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }
};

// Rows cover both sides completely and in order; each hunk's rows follow from
// first_row and carry its index; byte ranges match the line ranges.
void check_invariants(const Comparison& c, std::string_view left, std::string_view right) {
  size_t next_left = 0, next_right = 0;
  for (const Row& row : c.rows) {
    if (row.left) {
      EXPECT_EQ(*row.left, next_left++);
    }
    if (row.right) {
      EXPECT_EQ(*row.right, next_right++);
    }
    EXPECT_TRUE(row.left || row.right);
    EXPECT_EQ(row.changed, row.hunk.has_value());
  }
  EXPECT_EQ(next_left, c.left_lines.size());
  EXPECT_EQ(next_right, c.right_lines.size());
  for (size_t h = 0; h < c.hunks.size(); ++h) {
    const Hunk& hunk = c.hunks[h];
    const size_t count = std::max(hunk.left_last - hunk.left_first, hunk.right_last - hunk.right_first);
    for (size_t r = hunk.first_row; r < hunk.first_row + count; ++r) EXPECT_EQ(c.rows.at(r).hunk, h);
    std::string left_bytes, right_bytes;
    for (size_t i = hunk.left_first; i < hunk.left_last; ++i) left_bytes += c.left_lines[i];
    for (size_t i = hunk.right_first; i < hunk.right_last; ++i) right_bytes += c.right_lines[i];
    EXPECT_EQ(left.substr(hunk.left_start, hunk.left_end - hunk.left_start), left_bytes);
    EXPECT_EQ(right.substr(hunk.right_start, hunk.right_end - hunk.right_start), right_bytes);
  }
  EXPECT_EQ(c.left_digest, base::sha256_hex(left));
  EXPECT_EQ(c.right_digest, base::sha256_hex(right));
}

TEST_F(ComparisonTest, EqualTextsHaveNoHunks) {
  const Comparison c = Comparison::create("a\nb\nc", "a\nb\nc");
  EXPECT_TRUE(c.hunks.empty());
  ASSERT_EQ(c.rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(c.rows[i], (Row{i, i, nullopt, false}));
  EXPECT_EQ(std::vector<std::string>(c.left_lines.begin(), c.left_lines.end()),
            (std::vector<std::string>{"a\n", "b\n", "c"}));
  const Comparison copy = c;  // copies share the text, and the views stay valid
  EXPECT_EQ(copy.left_lines[2], "c");
}

TEST_F(ComparisonTest, ReplacementPairsLinesThenContinuesOneSided) {
  const std::string left = "a\nb\n", right = "a\nc\nd\n";
  const Comparison c = Comparison::create(left, right);
  check_invariants(c, left, right);
  ASSERT_EQ(c.hunks.size(), 1u);
  EXPECT_EQ(c.hunks[0], (Hunk{2, 4, 2, 6, 1, 2, 1, 3, 1}));
  EXPECT_EQ(c.rows, (std::vector<Row>{{0, 0, nullopt, false}, {1, 1, 0, true}, {nullopt, 2, 0, true}}));
}

TEST_F(ComparisonTest, EdgeShapes) {
  struct Case {
    std::string left, right;
    Hunk hunk;
  };
  const Case cases[] = {
      // Adding a final line feed changes the last line.
      {"x", "x\n", {0, 1, 0, 2, 0, 1, 0, 1, 0}},
      // Pure insertion into an empty text: an empty left range.
      {"", "a\n", {0, 0, 0, 2, 0, 0, 0, 1, 0}},
      // Pure deletion: an empty right range, at the byte where the line stood.
      {"a\r\nb\r\nc\r\n", "a\r\nc\r\n", {3, 6, 3, 3, 1, 2, 1, 1, 1}},
  };
  for (const Case& k : cases) {
    const Comparison c = Comparison::create(k.left, k.right);
    check_invariants(c, k.left, k.right);
    ASSERT_EQ(c.hunks.size(), 1u) << k.left;
    EXPECT_EQ(c.hunks[0], k.hunk) << k.left;
  }
  const Comparison insertion = Comparison::create("", "a\n");
  EXPECT_EQ(insertion.rows, (std::vector<Row>{{nullopt, 0, 0, true}}));
}

TEST_F(ComparisonTest, ApplyAndStalenessChecks) {
  const std::string left = "a\nb\n", right = "a\nc\nd\n";
  const Comparison c = Comparison::create(left, right);
  auto merged = c.apply(left, right, 0);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(*merged, right);

  struct Case {
    std::string work, right;
    size_t index;
    std::string message;
  };
  const Case failures[] = {
      {"a\nb\nedited\n", right, 0, "Working content changed; compare again"},
      {left, "a\nc\nd\nchanged\n", 0, "Backup content changed; merge aborted"},
      // Both stale: the working copy is reported first.
      {"x\n", "y\n", 0, "Working content changed; compare again"},
      {left, right, 1, "No difference selected"},
  };
  for (const Case& f : failures) {
    auto r = c.apply(f.work, f.right, f.index);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), f.message);
  }
  const Comparison same = Comparison::create(left, left);
  auto none = same.apply(left, left, 0);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "No difference selected");

  i18n::set_current_lang(i18n::Lang::Chinese);
  EXPECT_EQ(c.apply("z", right, 0).error().text(), "目前內容已變動，請重新比對");
}

TEST_F(ComparisonTest, ExhaustedBudgetStillMergesToTheRightText) {
  std::string left, right;
  for (int i = 0; i < 300; ++i) {
    left += std::string("k") + static_cast<char>('0' + i % 7) + "\n";
    right += std::string("k") + static_cast<char>('0' + (i % 11 == 0 ? i + 1 : i) % 7) + "\n";
  }
  const Comparison fine = Comparison::create(left, right, Budget::unlimited());
  const Comparison coarse = Comparison::create(left, right, Budget([] { return true; }));
  check_invariants(coarse, left, right);
  EXPECT_LT(coarse.hunks.size(), fine.hunks.size());
  ASSERT_EQ(coarse.hunks.size(), 1u);
  EXPECT_EQ(*coarse.apply(left, right, 0), right);
}

std::string random_text(std::mt19937& rng) {
  static const char* const kLines[] = {"a: 1\n", "b: 2\n", "  - x\n", "\n", "}\n", "c: 3\r\n", "d"};
  std::string text;
  const size_t lines = rng() % 14;
  for (size_t i = 0; i < lines; ++i) {
    const char* line = kLines[rng() % 7];
    text += line;
    if (line[0] == 'd') break;  // a last line without a line feed
  }
  return text;
}

// Merging hunk 0 of a fresh comparison again and again turns a into b, and
// each comparison after a merge has exactly one hunk fewer: a selection kept
// at index 0 lands on the next difference.
TEST_F(ComparisonTest, RepeatedMergesReachTheRightText) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 2000; ++round) {
    const std::string a = random_text(rng), b = random_text(rng);
    const Comparison first = Comparison::create(a, b);
    check_invariants(first, a, b);
    std::string work = a;
    size_t hunks = first.hunks.size();
    for (;;) {
      const Comparison now = Comparison::create(work, b);
      ASSERT_EQ(now.hunks.size(), hunks) << "round " << round;
      if (now.hunks.empty()) break;
      auto next = now.apply(work, b, 0);
      ASSERT_TRUE(next.has_value());
      work = std::move(*next);
      --hunks;
    }
    EXPECT_EQ(work, b);
  }
}

// Merging a later hunk gives no such promise for the hunks above it: here
// merging the last of three leaves one, the first two regrouped into a single
// replacement of the same size.
TEST_F(ComparisonTest, MergingALaterHunkCanRegroupTheOnesAbove) {
  const std::string left = "x\nc\na\nd", right = "c\nb\nc\na\nb\n";
  const Comparison first = Comparison::create(left, right);
  ASSERT_EQ(first.hunks.size(), 3u);
  auto merged = first.apply(left, right, 2);
  ASSERT_TRUE(merged.has_value());
  const Comparison second = Comparison::create(*merged, right);
  EXPECT_EQ(second.hunks.size(), 1u);
  EXPECT_EQ(*second.apply(*merged, right, 0), right);
}

// The remaining hunks may slide within a run of equal lines. Here the first
// comparison deletes lines 0 and 2; after merging the first delete the text
// is "b a a", and comparing again deletes its line 2, not line 1 where the
// old second hunk now sits. Same bytes deleted, one hunk fewer, another place.
TEST_F(ComparisonTest, AfterAMergeTheRemainingHunkMaySlideWithinEqualLines) {
  const std::string left = "a\nb\na\na\n", right = "b\na\n";
  const Comparison first = Comparison::create(left, right);
  ASSERT_EQ(first.hunks.size(), 2u);
  EXPECT_EQ(first.hunks[0].left_first, 0u);
  EXPECT_EQ(first.hunks[1].left_first, 2u);
  auto merged = first.apply(left, right, 0);
  ASSERT_TRUE(merged.has_value());
  ASSERT_EQ(*merged, "b\na\na\n");
  const Comparison second = Comparison::create(*merged, right);
  ASSERT_EQ(second.hunks.size(), 1u);
  EXPECT_EQ(second.hunks[0].left_first, 2u);
  EXPECT_EQ(second.hunks[0].left_last, 3u);
}

}  // namespace
}  // namespace tavrel::diff
