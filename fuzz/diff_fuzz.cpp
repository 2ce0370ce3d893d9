// Feeds two arbitrary texts (the input cut at its first NUL byte; the first
// input byte also sets how many search steps the budget allows) to the
// comparison and to changed_spans, and holds them to what the compare screen
// and the merge rely on:
//   - rows cover both sides' lines exactly once and in order; each hunk's rows
//     follow from first_row; hunk byte ranges are its lines' bytes;
//   - with any budget, merging every hunk (last first) turns left into right;
//   - with no budget, merging hunk 0 of a fresh comparison again and again
//     reaches the right text in exactly as many steps as there were hunks;
//   - apply refuses a changed working text;
//   - changed_spans gives one list per new line, ranges increasing, apart, and
//     within the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "diff/changed_spans.h"
#include "diff/comparison.h"

namespace {

using tavrel::diff::Budget;
using tavrel::diff::Comparison;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_layout(const Comparison& c, std::string_view left, std::string_view right) {
  size_t next_left = 0, next_right = 0;
  for (const tavrel::diff::Row& row : c.rows) {
    require(row.left || row.right);
    if (row.left) require(*row.left == next_left++);
    if (row.right) require(*row.right == next_right++);
    require(row.changed == row.hunk.has_value());
  }
  require(next_left == c.left_lines.size() && next_right == c.right_lines.size());
  for (size_t h = 0; h < c.hunks.size(); ++h) {
    const tavrel::diff::Hunk& hunk = c.hunks[h];
    require(hunk.left_first <= hunk.left_last && hunk.right_first <= hunk.right_last);
    require(hunk.left_first < hunk.left_last || hunk.right_first < hunk.right_last);
    const size_t count = std::max(hunk.left_last - hunk.left_first, hunk.right_last - hunk.right_first);
    require(hunk.first_row + count <= c.rows.size());
    for (size_t r = hunk.first_row; r < hunk.first_row + count; ++r) require(c.rows[r].hunk == h);
    require(hunk.left_start == c.left_lines.start(hunk.left_first));
    require(hunk.left_end == c.left_lines.start(hunk.left_last));
    require(hunk.right_start == c.right_lines.start(hunk.right_first));
    require(hunk.right_end == c.right_lines.start(hunk.right_last));
  }
  require(c.left_lines.start(c.left_lines.size()) == left.size());
  require(c.right_lines.start(c.right_lines.size()) == right.size());
}

// Merging every hunk from the last to the first keeps the earlier hunks'
// offsets valid and must give the right text.
void check_merge_all(const Comparison& c, std::string_view left, std::string_view right) {
  std::string work(left);
  for (size_t h = c.hunks.size(); h-- > 0;) {
    const tavrel::diff::Hunk& hunk = c.hunks[h];
    work.replace(hunk.left_start, hunk.left_end - hunk.left_start,
                 right.substr(hunk.right_start, hunk.right_end - hunk.right_start));
  }
  require(work == right);
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    lines.emplace_back(text.substr(start, nl - start));
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int allowed_steps = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = std::min(input.find('\0'), input.size());
  const std::string_view left = input.substr(0, cut);
  const std::string_view right = cut < input.size() ? input.substr(cut + 1) : std::string_view();

  int probes = 0;
  const Comparison limited = Comparison::create(left, right, Budget([&] { return ++probes > allowed_steps; }));
  check_layout(limited, left, right);
  check_merge_all(limited, left, right);

  const Comparison full = Comparison::create(left, right, Budget::unlimited());
  check_layout(full, left, right);
  check_merge_all(full, left, right);
  if (!full.hunks.empty()) {
    require(!full.apply(std::string(left) + "x", right, 0).has_value());
  }
  std::string work(left);
  size_t steps = 0;
  for (;;) {
    const Comparison now = Comparison::create(work, right, Budget::unlimited());
    if (now.hunks.empty()) break;
    auto next = now.apply(work, right, 0);
    require(next.has_value());
    work = std::move(*next);
    require(++steps <= full.hunks.size());
  }
  require(work == right && steps == full.hunks.size());

  const std::vector<std::string> old_lines = lines_of(left), new_lines = lines_of(right);
  const auto spans = tavrel::diff::changed_spans(old_lines, new_lines, Budget::unlimited());
  require(spans.size() == new_lines.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const size_t chars = tavrel::base::count_chars(new_lines[i]);
    for (size_t r = 0; r < spans[i].size(); ++r) {
      require(spans[i][r].start <= spans[i][r].end && spans[i][r].end <= chars);
      if (r > 0) require(spans[i][r - 1].end < spans[i][r].start);
    }
  }
  return 0;
}
