#include "diff/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::diff {
namespace {

std::vector<std::string_view> views(const std::vector<std::string>& items) {
  return {items.begin(), items.end()};
}

// Checks that the operations cover both sequences in order, that equal runs
// pair equal items, that no two changes are adjacent (a delete next to an
// insert must be one replace) and that each kind matches its ranges. Returns
// the number of changed items (deleted plus inserted).
size_t check_ops(const std::vector<std::string>& a, const std::vector<std::string>& b,
                 const std::vector<Op>& ops) {
  size_t i = 0, j = 0, edits = 0;
  bool last_changed = false;
  for (const Op& op : ops) {
    EXPECT_EQ(op.old_start, i);
    EXPECT_EQ(op.new_start, j);
    const size_t dn = op.old_end - op.old_start, dm = op.new_end - op.new_start;
    EXPECT_TRUE(dn > 0 || dm > 0) << "empty operation";
    switch (op.kind) {
      case OpKind::Equal:
        EXPECT_EQ(dn, dm);
        for (size_t k = 0; k < std::min(dn, dm); ++k) EXPECT_EQ(a[i + k], b[j + k]);
        break;
      case OpKind::Delete: EXPECT_TRUE(dn > 0 && dm == 0); break;
      case OpKind::Insert: EXPECT_TRUE(dn == 0 && dm > 0); break;
      case OpKind::Replace: EXPECT_TRUE(dn > 0 && dm > 0); break;
    }
    const bool changed = op.kind != OpKind::Equal;
    EXPECT_FALSE(changed && last_changed) << "adjacent changes at " << i << "," << j;
    last_changed = changed;
    if (changed) edits += dn + dm;
    i = op.old_end;
    j = op.new_end;
  }
  EXPECT_EQ(i, a.size());
  EXPECT_EQ(j, b.size());
  return edits;
}

// The reference result by dynamic programming over the whole edit graph:
// after the common prefix and suffix, take a match when one is available,
// otherwise delete when that still leads to a minimal result, otherwise insert.
// Returns the change marks of both sides.
std::pair<std::vector<bool>, std::vector<bool>> reference_marks(const std::vector<std::string>& a,
                                                                const std::vector<std::string>& b) {
  const size_t n = a.size(), m = b.size();
  size_t p = 0, s = 0;
  while (p < n && p < m && a[p] == b[p]) ++p;
  while (s < n - p && s < m - p && a[n - 1 - s] == b[m - 1 - s]) ++s;
  const size_t rows = n - p - s, cols = m - p - s;
  // cost[x][y]: fewest edits from (x, y) to the end of the middle part.
  std::vector<std::vector<size_t>> cost(rows + 1, std::vector<size_t>(cols + 1));
  for (size_t x = rows + 1; x-- > 0;) {
    for (size_t y = cols + 1; y-- > 0;) {
      if (x == rows || y == cols) cost[x][y] = (rows - x) + (cols - y);
      else if (a[p + x] == b[p + y]) cost[x][y] = cost[x + 1][y + 1];
      else cost[x][y] = 1 + std::min(cost[x + 1][y], cost[x][y + 1]);
    }
  }
  std::vector<bool> ca(n, false), cb(m, false);
  for (size_t x = 0, y = 0; x < rows || y < cols;) {
    if (x < rows && y < cols && a[p + x] == b[p + y]) ++x, ++y;
    else if (x < rows && cost[x + 1][y] + 1 == cost[x][y]) ca[p + x++] = true;
    else cb[p + y++] = true;
  }
  return {ca, cb};
}

std::vector<std::string> random_items(std::mt19937& rng, size_t max_len, int alphabet) {
  std::uniform_int_distribution<size_t> len(0, max_len);
  std::uniform_int_distribution<int> letter(0, alphabet - 1);
  std::vector<std::string> items(len(rng));
  for (auto& item : items) item = std::string(1, static_cast<char>('a' + letter(rng)));
  return items;
}

TEST(Engine, UnlimitedSearchGivesTheReferenceResult) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 5000; ++round) {
    const int alphabet = 2 + round % 6;
    const auto a = random_items(rng, 24, alphabet);
    auto b = random_items(rng, 24, alphabet);
    if (round % 3 == 0) {
      // Mostly-equal pairs: a few scattered edits of a.
      b = a;
      for (int e = 0; e < 3 && !b.empty(); ++e) {
        b[rng() % b.size()] = std::string(1, static_cast<char>('a' + rng() % alphabet));
      }
      if (rng() % 2) b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), "z");
    }
    const std::vector<Op> ops = diff(views(a), views(b));
    check_ops(a, b, ops);
    std::vector<bool> ca(a.size(), false), cb(b.size(), false);
    for (const Op& op : ops) {
      if (op.kind == OpKind::Equal) continue;
      for (size_t i = op.old_start; i < op.old_end; ++i) ca[i] = true;
      for (size_t j = op.new_start; j < op.new_end; ++j) cb[j] = true;
    }
    ASSERT_EQ(std::make_pair(ca, cb), reference_marks(a, b)) << "round " << round;
  }
}

TEST(Engine, OperationShapes) {
  struct Case {
    std::vector<std::string> a, b;
    std::vector<Op> ops;
  };
  const std::vector<Case> cases = {
      {{}, {}, {}},
      {{"x"}, {"x"}, {{OpKind::Equal, 0, 1, 0, 1}}},
      {{}, {"x"}, {{OpKind::Insert, 0, 0, 0, 1}}},
      {{"x", "y"}, {"y"}, {{OpKind::Delete, 0, 1, 0, 0}, {OpKind::Equal, 1, 2, 0, 1}}},
      {{"a", "b"}, {"a", "c", "d"}, {{OpKind::Equal, 0, 1, 0, 1}, {OpKind::Replace, 1, 2, 1, 3}}},
      // Items compare byte for byte: a line with its terminator differs from one without.
      {{"x"}, {"x\n"}, {{OpKind::Replace, 0, 1, 0, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(diff(views(c.a), views(c.b)), c.ops);
}

TEST(Engine, ExhaustedBudgetGivesCoarserValidResult) {
  // Many small differences scattered over shared lines, so the minimal result
  // has several hunks and the search needs several splits.
  std::mt19937 rng(7);
  std::vector<std::string> a, b;
  for (int i = 0; i < 400; ++i) {
    const std::string line = "line " + std::to_string(i % 17);
    a.push_back(line);
    b.push_back(rng() % 10 == 0 ? "line " + std::to_string((i + 3) % 17) : line);
  }
  const size_t minimal = check_ops(a, b, diff(views(a), views(b)));

  for (int allowed : {0, 1, 3, 10}) {
    int probes = 0;
    Budget budget([&] { return ++probes > allowed; });
    const std::vector<Op> ops = diff(views(a), views(b), budget);
    const size_t edits = check_ops(a, b, ops);
    EXPECT_GE(edits, minimal) << allowed;
    EXPECT_TRUE(budget.expired());
    if (allowed == 0) {
      // Nothing searched: the common ends are trimmed, the middle is one block.
      size_t changes = std::count_if(ops.begin(), ops.end(), [](const Op& op) { return op.kind != OpKind::Equal; });
      EXPECT_EQ(changes, 1u);
    }
  }
}

TEST(Engine, GraphemesKeepClustersWhole) {
  // e + combining acute, a flag (two regional indicators), CR LF.
  const std::string text = "e\xCC\x81" "a\xF0\x9F\x87\xB9\xF0\x9F\x87\xBC\r\n";
  const std::vector<std::string_view> clusters = graphemes(text);
  ASSERT_EQ(clusters.size(), 4u);
  EXPECT_EQ(clusters[0], "e\xCC\x81");
  EXPECT_EQ(clusters[2], "\xF0\x9F\x87\xB9\xF0\x9F\x87\xBC");
  EXPECT_EQ(clusters[3], "\r\n");
  EXPECT_TRUE(graphemes("").empty());
}

}  // namespace
}  // namespace tavrel::diff
